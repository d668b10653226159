#pragma once
// Hands the plug-in object's chosen editor scale and its bitmap folder to the style sheet. The
// framework core chooses them at construction (VstPlugin::getEditorScale,
// getEditorScaleFolder) but knows nothing of the GUI; the editor calls this when it is created,
// before it sets the skin folder and before any style is read.
//
// Threading: main (editor) thread only.

namespace Halvern {

class VstPlugin;

void applyEditorScale(const VstPlugin& plugin);

} // namespace Halvern

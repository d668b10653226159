#pragma once
// Hands the plug-in object's chosen editor scale and its bitmap folder to the style sheet. The
// framework core chooses them at construction (VstPlugin::getEditorScale,
// getEditorScaleFolder) but knows nothing of the GUI; the editor calls this when it is created,
// before it sets the skin folder and before any style is read.
//
// The screen decides too: an editor never opens wider or taller than the screen it is shown on.
// `fitEditorScaleToScreen` keeps the style sheet's scale when the described editor fits the
// screen at it, else takes the largest of the description's scales at which it fits (the
// smallest offered when none does). The scale kept in the configuration stays what the user
// chose: on a larger screen the plug-in made next opens its editor at it again.
//
// Threading: main (editor) thread only.

#include <string>
#include <utility>
#include <vector>

#include "framework/gui/toolkit/CRect.h"

namespace Halvern {

class PluginDescription;
class VstPlugin;

void applyEditorScale(const VstPlugin& plugin);

// The description's "uiScales" with the "uiScalesFolders" entry of each, in their order: none when
// the two lists are missing or differ in length; entries that are not a scale in (0, 8] with a
// folder text are left out.
std::vector<std::pair<float, std::string>> describedEditorScales(const PluginDescription* description);

// See above; `screen` is the usable area of the screen (empty: unknown, the scale stays). True
// when the style sheet's scale changed.
bool fitEditorScaleToScreen(const PluginDescription* description, const zorv::gui::CRect& screen);

} // namespace Halvern

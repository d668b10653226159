#include "framework/gui/EditorScale.h"

#include "framework/core/VstPlugin.h"
#include "framework/gui/GuiProperties.h"

namespace Halvern {

void applyEditorScale(const VstPlugin& plugin) {
    GuiProperties::setScaling(plugin.getEditorScaleFolder(), plugin.getEditorScale());
}

} // namespace Halvern

/*
 * Passes the plug-in's scale and bitmap folder to the style sheet settings, and lowers that choice
 * when the described editor would not fit the screen. The fitting step tests the current scale
 * first, then reads the offered pairs from the description and writes back through the same
 * setter. Scale and folder travel as one pair throughout, so bitmaps come from the folder that
 * belongs to the scale in use.
 */
#include "framework/gui/EditorScale.h"

#include <cstdint>

#include "framework/core/PluginDescription.h"
#include "framework/core/VstPlugin.h"
#include "framework/gui/GuiProperties.h"

namespace Halvern {

void applyEditorScale(const VstPlugin& plugin) {
    GuiProperties::setScaling(plugin.getEditorScaleFolder(), plugin.getEditorScale());
}

std::vector<std::pair<float, std::string>> describedEditorScales(const PluginDescription* description) {
    std::vector<std::pair<float, std::string>> out;
    if (description == nullptr)
        return out;
    const picojson::value& scales = description->getValue("uiScales");
    const picojson::value& folders = description->getValue("uiScalesFolders");
    // The type checks come before the sizes because reading a value as an array is valid only when
    // it is one. Entries pair up by index, so lists of different length cannot be matched.
    if (!scales.is<picojson::array>() || !folders.is<picojson::array>() ||
        scales.get<picojson::array>().size() != folders.get<picojson::array>().size())
        return out;
    for (size_t i = 0; i < scales.get<picojson::array>().size(); ++i) {
        const picojson::value& scale = scales.get<picojson::array>()[i];
        const picojson::value& folder = folders.get<picojson::array>()[i];
        if (scale.is<double>() && scale.get<double>() > 0.0 && scale.get<double>() <= 8.0 && folder.is<std::string>())
            out.emplace_back(static_cast<float>(scale.get<double>()), folder.get<std::string>());
    }
    return out;
}

namespace {

// Whether the described editor at `scale` (its sides truncated, as the editor sizes itself)
// fits the screen.
bool fits(const PluginDescription& description, float scale, const zorv::gui::CRect& screen) {
    // For example, a width of 901 at scale 0.75 gives 675.75, cut to 675, which fits a screen 675
    // wide.
    const auto width = static_cast<int32_t>(static_cast<float>(description.getEditorWidth()) * scale);
    const auto height = static_cast<int32_t>(static_cast<float>(description.getEditorHeight()) * scale);
    return width <= screen.getWidth() && height <= screen.getHeight();
}

} // namespace

bool fitEditorScaleToScreen(const PluginDescription* description, const zorv::gui::CRect& screen) {
    if (description == nullptr || screen.getWidth() <= 0 || screen.getHeight() <= 0 ||
        fits(*description, GuiProperties::getScale(), screen))
        return false;
    const std::vector<std::pair<float, std::string>> offered = describedEditorScales(description);
    // Both pointers refer into the vector, which stays unchanged while they are in use.
    const std::pair<float, std::string>* best = nullptr;
    const std::pair<float, std::string>* smallest = nullptr;
    for (const auto& entry : offered) {
        if (smallest == nullptr || entry.first < smallest->first)
            smallest = &entry;
        if (fits(*description, entry.first, screen) && (best == nullptr || entry.first > best->first))
            best = &entry;
    }
    if (best == nullptr)
        best = smallest;
    // Both are null when nothing was offered. With scales 1, 1.5 and 2, an editor 1000 wide and
    // 600 high on a screen of 1600 by 1000 gets 1.5.
    if (best == nullptr || best->first == GuiProperties::getScale())
        return false;
    GuiProperties::setScaling(best->second, best->first);
    return true;
}

} // namespace Halvern

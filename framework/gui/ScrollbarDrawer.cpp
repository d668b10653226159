#include "framework/gui/ScrollbarDrawer.h"

#include "framework/gui/GuiProperties.h"

namespace Halvern {

using zorv::gui::kTransparentCColor;

void ScrollbarDrawer::loadProperties(const std::string& cls) {
    loadProperties(*GuiProperties::instance(), cls);
}

void ScrollbarDrawer::loadProperties(GuiProperties& sheet, const std::string& cls) {
    auto color = [&](const char* key) { return sheet.getColor(cls, key, sheet.getColor(key, kTransparentCColor)); };
    roundStyle = sheet.getBool(cls, "scrollbarRoundStyle", sheet.getBool("scrollbarRoundStyle", false));
    backgroundColor = color("scrollbarBackgroundColor");
    frameColor = color("scrollbarFrameColor");
    scrollerColor = color("scrollerColor");
    scrollerExtraWidth = sheet.getInt(cls, "scrollerExtraWidth", sheet.getInt("scrollerExtraWidth", 0));
    scrollerFrameColor = color("scrollerFrameColor");
}

} // namespace Halvern

#pragma once
// The framework's scroll-bar look: the style fields that the scroll bars of lists and scrolling
// panels draw with. `loadProperties`(class) reads each field from the style sheet with the
// class's entry first, then the bare key's entry, then the built-in value:
// "scrollbarRoundStyle" (false), "scrollbarBackgroundColor", "scrollbarFrameColor",
// "scrollerColor" (transparent each), "scrollerExtraWidth" (0), "scrollerFrameColor"
// (transparent). The drawing operations come with the panel styles that paint them.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>

#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CScrollbar.h"

namespace Halvern {

class GuiProperties;

class ScrollbarDrawer : public zorv::gui::IScrollbarDrawer {
public:
    // Reads the fields from the process-wide style sheet, or from `sheet`.
    void loadProperties(const std::string& cls);
    void loadProperties(GuiProperties& sheet, const std::string& cls);

    bool roundStyle = false;
    zorv::gui::CColor backgroundColor = zorv::gui::kTransparentCColor;
    zorv::gui::CColor frameColor = zorv::gui::kTransparentCColor;
    zorv::gui::CColor scrollerColor = zorv::gui::kTransparentCColor;
    zorv::gui::CColor scrollerFrameColor = zorv::gui::kTransparentCColor;
    int32_t scrollerExtraWidth = 0;
};

} // namespace Halvern

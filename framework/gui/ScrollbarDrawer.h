#pragma once
// The framework's scroll-bar look: the style fields that the scroll bars of lists and scrolling
// panels draw with. `loadProperties`(class) reads each field from the style sheet with the
// class's entry first, then the bare key's entry, then the built-in value (a class's template is
// not consulted):
// "scrollbarRoundStyle" (false), "scrollbarBackgroundColor", "scrollbarFrameColor",
// "scrollerColor" (transparent each), "scrollerExtraWidth" (0), "scrollerFrameColor"
// (transparent).
//
// Drawing (transparent means exactly (255, 255, 255, 0)):
// - The bar: nothing when its fill and frame colours are both transparent; else its rectangle
//   filled and stroked (aliased, 1 pixel).
// - The scroller: nothing when its fill and frame colours are both transparent. Its size is
//   `getScrollerWidth` by `getScrollerHeight` from the given rectangle's top-left corner, in
//   round style at least twice the bar's thickness long; it is widened by `scrollerExtraWidth`
//   on both sides across the scroll direction and its edges are rounded to whole pixels
//   (halves up). Round style with a non-zero radius (half the smaller side) draws a rounded
//   rectangle (anti-aliased), filling and stroking only the colours that are not transparent;
//   else a rectangle filled and stroked.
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

    void drawScrollbarBackground(zorv::gui::CDrawContext* context, const zorv::gui::CRect& size,
                                 ScrollbarDirection direction, zorv::gui::CScrollbar* bar) override;
    void drawScrollbarScroller(zorv::gui::CDrawContext* context, const zorv::gui::CRect& size,
                               ScrollbarDirection direction, zorv::gui::CScrollbar* bar) override;
    virtual zorv::gui::CCoord getScrollerWidth(const zorv::gui::CRect& size, ScrollbarDirection direction) const;
    virtual zorv::gui::CCoord getScrollerHeight(const zorv::gui::CRect& size, ScrollbarDirection direction) const;
    virtual zorv::gui::CColor getBackgroundColor() const { return backgroundColor; }
    virtual zorv::gui::CColor getFrameColor() const { return frameColor; }
    virtual zorv::gui::CColor getScrollerColor() const { return scrollerColor; }
    virtual zorv::gui::CColor getScrollerFrameColor() const { return scrollerFrameColor; }
    // The scroller's rectangle for the bar rectangle `size` (widened and rounded).
    zorv::gui::CRect scrollerRect(const zorv::gui::CRect& size, ScrollbarDirection direction) const;

    bool roundStyle = false;
    zorv::gui::CColor backgroundColor = zorv::gui::kTransparentCColor;
    zorv::gui::CColor frameColor = zorv::gui::kTransparentCColor;
    zorv::gui::CColor scrollerColor = zorv::gui::kTransparentCColor;
    zorv::gui::CColor scrollerFrameColor = zorv::gui::kTransparentCColor;
    int32_t scrollerExtraWidth = 0;
};

} // namespace Halvern

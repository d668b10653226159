/*
 * Loads scroll-bar colours and sizes from a style sheet and paints the bar and its scroller with
 * them. loadProperties has to run before drawing: until then the colours are transparent and both
 * draw methods return at once. The two virtual size methods feed both the scroller's rectangle and
 * its corner radius, so an override affects both.
 */
#include "framework/gui/ScrollbarDrawer.h"

#include <algorithm>
#include <cmath>

#include "framework/gui/GuiProperties.h"
#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CGraphicsPath.h"

namespace Halvern {

using zorv::gui::CCoord;
using zorv::gui::CDrawContext;
using zorv::gui::CRect;
using zorv::gui::kTransparentCColor;

namespace {

// Halves go upwards for either sign: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3.
CCoord roundHalfUp(CCoord value) {
    return std::floor(value + 0.5);
}

} // namespace

void ScrollbarDrawer::loadProperties(const std::string& cls) {
    loadProperties(*GuiProperties::instance(), cls);
}

void ScrollbarDrawer::loadProperties(GuiProperties& sheet, const std::string& cls) {
    // The class's entry, else the bare key's, else the built-in value (no template look-up).
    auto color = [&](const char* key) { return sheet.getColor(cls, key, sheet.getColor(key, kTransparentCColor)); };
    // The inner look-up of the bare key runs first, and its result serves as the default for the
    // class's entry.
    roundStyle = sheet.getBool(cls, "scrollbarRoundStyle", sheet.getBool("scrollbarRoundStyle", false));
    backgroundColor = color("scrollbarBackgroundColor");
    frameColor = color("scrollbarFrameColor");
    scrollerColor = color("scrollerColor");
    scrollerExtraWidth = sheet.getInt(cls, "scrollerExtraWidth", sheet.getInt("scrollerExtraWidth", 0));
    scrollerFrameColor = color("scrollerFrameColor");
}

CCoord ScrollbarDrawer::getScrollerWidth(const CRect& size, ScrollbarDirection direction) const {
    // A round horizontal scroller 12 wide and 10 high becomes 20 wide, so end caps of radius 5
    // still leave a straight middle of 10.
    if (roundStyle && direction == kHorizontal)
        return std::max(size.getWidth(), 2.0 * size.getHeight());
    return size.getWidth();
}

CCoord ScrollbarDrawer::getScrollerHeight(const CRect& size, ScrollbarDirection direction) const {
    if (roundStyle && direction == kVertical)
        return std::max(size.getHeight(), 2.0 * size.getWidth());
    return size.getHeight();
}

void ScrollbarDrawer::drawScrollbarBackground(CDrawContext* context, const CRect& size, ScrollbarDirection,
                                              zorv::gui::CScrollbar*) {
    if (context == nullptr || (backgroundColor == kTransparentCColor && frameColor == kTransparentCColor))
        return;
    context->setDrawMode(zorv::gui::kAliasing);
    context->setLineWidth(1.0);
    context->setFillColor(backgroundColor);
    context->setFrameColor(frameColor);
    context->drawRect(size, zorv::gui::kDrawFilledAndStroked);
}

CRect ScrollbarDrawer::scrollerRect(const CRect& size, ScrollbarDirection direction) const {
    // The top-left corner stays put, so a lengthened scroller grows to the right or downwards and
    // can reach past `size`.
    CRect r(size.left, size.top, size.left + getScrollerWidth(size, direction),
            size.top + getScrollerHeight(size, direction));
    const auto extra = static_cast<CCoord>(scrollerExtraWidth);
    // For a vertical bar from 10 to 18 with an extra width of 2, the scroller spans 8 to 20.
    if (direction == kVertical) {
        r.left -= extra;
        r.right += extra;
    } else {
        r.top -= extra;
        r.bottom += extra;
    }
    return CRect(roundHalfUp(r.left), roundHalfUp(r.top), roundHalfUp(r.right), roundHalfUp(r.bottom));
}

void ScrollbarDrawer::drawScrollbarScroller(CDrawContext* context, const CRect& size, ScrollbarDirection direction,
                                            zorv::gui::CScrollbar*) {
    if (context == nullptr || (scrollerColor == kTransparentCColor && scrollerFrameColor == kTransparentCColor))
        return;
    // The radius comes from the size before widening: a scroller 8 thick keeps radius 4 even when
    // the extra width makes it 12 thick.
    const CCoord radius = std::min(getScrollerWidth(size, direction), getScrollerHeight(size, direction)) / 2.0;
    context->setDrawMode(zorv::gui::kAntiAliasing);
    context->setLineWidth(1.0);
    context->setFillColor(scrollerColor);
    context->setFrameColor(scrollerFrameColor);
    const CRect r = scrollerRect(size, direction);
    // This branch sets no corner radius and strokes with the frame colour even if that colour is
    // transparent.
    if (radius == 0.0 || !roundStyle) {
        context->drawRect(r, zorv::gui::kDrawFilledAndStroked);
        return;
    }
    zorv::gui::CGraphicsPath* path = context->createRoundRectGraphicsPath(r, radius);
    if (path == nullptr)
        return;
    if (scrollerColor != kTransparentCColor)
        context->drawGraphicsPath(path, CDrawContext::kPathFilled);
    if (scrollerFrameColor != kTransparentCColor)
        context->drawGraphicsPath(path, CDrawContext::kPathStroked);
    // Drops the reference obtained from the create call; a return added after the null check must
    // do this too, or the path leaks.
    path->forget();
}

} // namespace Halvern

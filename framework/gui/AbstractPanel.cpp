/*
 * Provides a container that can paint a rounded, bordered background and that centres itself when
 * it is attached as the frame's modal view. Centring moves the view and its mouseable area
 * together, and a radius of 0 leaves the background to the base container.
 */
#include "framework/gui/AbstractPanel.h"

#include <cmath>
#include <cstring>

#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CFrame.h"

namespace Halvern {

using namespace zorv::gui;

AbstractPanel::AbstractPanel(const CRect& size) : CViewContainer(size) {
    setBackgroundColor(kTransparentCColor);
}

bool AbstractPanel::isTypeOf(const char* name) const {
    return std::strcmp(name, "AbstractPanel") == 0 || CViewContainer::isTypeOf(name);
}

bool AbstractPanel::attached(CView* parentView) {
    const bool result = CViewContainer::attached(parentView);
    if (CFrame* frame = getFrame(); frame != nullptr && frame->getModalView() == this)
        centreIn(*frame);
    return result;
}

// Uses only the other view's size, so the result is relative to that view's top-left corner.
// Truncation keeps the origin on whole units: a 300 wide panel in an 801 wide view gets left =
// 250, not 250.5.
void AbstractPanel::centreIn(const CView& view) {
    const double w = getWidth();
    const double h = getHeight();
    const double left = std::trunc((view.getWidth() - w) * 0.5);
    const double top = std::trunc((view.getHeight() - h) * 0.5);
    const CRect placed(left, top, left + w, top + h);
    setViewSize(placed, true);
    setMouseableArea(getViewSize());
}

void AbstractPanel::drawBackgroundRect(CDrawContext* context, const CRect& updateRect) {
    if (radius == 0) {
        CViewContainer::drawBackgroundRect(context, updateRect);
        return;
    }
    context->setDrawMode(kAntiAliasing);
    CRect local(0, 0, getWidth(), getHeight());
    // Pulls the outline in by the border width to leave room for the stroke: 200 x 100 with a
    // border of 2 gives (2, 2, 198, 98).
    local.inset(borderWidth, borderWidth);
    CGraphicsPath* path = context->createRoundRectGraphicsPath(local, radius);
    if (path == nullptr)
        return;
    context->setLineWidth(borderWidth);
    context->setFrameColor(borderColor);
    context->setFillColor(getBackgroundColor());
    // The fill goes first so that the border is painted over its edge.
    if (getBackgroundColor() != kTransparentCColor)
        context->drawGraphicsPath(path, CDrawContext::kPathFilled);
    if (borderWidth != 0)
        context->drawGraphicsPath(path, CDrawContext::kPathStroked);
    // Releases the path created above; a return added before this point must release it too.
    path->forget();
}

} // namespace Halvern

/*
 * Works out and applies child rectangles for the layout strategies, using static helpers that keep
 * no state.
 */
#include "framework/gui/ILayoutStrategy.h"

#include <cmath>

namespace Halvern {

using namespace zorv::gui;

CRect ILayoutStrategy::rounded(CRect rect) {
    return CRect(std::floor(rect.left + 0.5), std::floor(rect.top + 0.5), std::floor(rect.right + 0.5),
                 std::floor(rect.bottom + 0.5));
}

// A 10 by 10 rectangle in the cell (0, 0, 25, 25) starts at 7.5 and ends at 17.5, which round to 8
// and 18.
CRect ILayoutStrategy::centredIn(const CRect& rect, const CRect& cell) {
    const double w = rect.getWidth();
    const double h = rect.getHeight();
    const double left = (cell.left + cell.right) * 0.5 - w * 0.5;
    const double top = (cell.top + cell.bottom) * 0.5 - h * 0.5;
    return rounded(CRect(left, top, left + w, top + h));
}

bool ILayoutStrategy::place(CView* view, const CRect& rect) {
    // Read before the view is resized, since the result compares old and new edges.
    const CRect before = view->getViewSize();
    view->setMouseableArea(rect);
    view->setViewSize(rect, true);
    view->setDirty(true);
    return before.left != rect.left || before.top != rect.top || before.right != rect.right ||
           before.bottom != rect.bottom;
}

} // namespace Halvern

#include "framework/gui/IBorderDrawer.h"

namespace Halvern {

using zorv::gui::CCoord;
using zorv::gui::CPoint;
using zorv::gui::CRect;

void IBorderDrawer::drawBorder(zorv::gui::CDrawContext* context, const CRect& rect) const {
    if (context == nullptr || !shouldDrawBorder())
        return;
    const IBorderProperties* p = getBorderProperties();
    if (p == nullptr || p->width == 0)
        return;
    context->setFrameColor(p->color);
    context->setLineWidth(1.0);
    context->setDrawMode(zorv::gui::kAliasing);
    if (p->sides == 15) {
        CRect ring = rect;
        for (int32_t i = 0; i < p->width; ++i) {
            context->drawRect(ring, zorv::gui::kDrawStroked);
            ring.inset(1, 1);
        }
        return;
    }
    // An aliased line covers the pixels from its start up to its end, to the right of and below
    // its coordinates: the right and bottom lines sit on the last column and row inside.
    const CCoord lastColumn = rect.right - 1, lastRow = rect.bottom - 1;
    const CPoint topLeft(rect.left, rect.top), topRight(rect.right, rect.top);
    const CPoint bottomLeft(rect.left, lastRow), bottomRight(rect.right, lastRow);
    if (p->sides & 8)
        context->drawLine(topLeft, CPoint(rect.left, rect.bottom));
    if (p->sides & 1)
        context->drawLine(topLeft, topRight);
    if (p->sides & 2)
        context->drawLine(CPoint(lastColumn, rect.top), CPoint(lastColumn, rect.bottom));
    if (p->sides & 4)
        context->drawLine(bottomLeft, bottomRight);
}

int32_t IBorderDrawer::parseBorderMask(const std::string& text) {
    if (text.empty())
        return 15;
    int32_t mask = 0;
    for (char c : text) {
        switch (c) {
        case 't': mask += 1; break;
        case 'r': mask += 2; break;
        case 'b': mask += 4; break;
        case 'l': mask += 8; break;
        default: break;
        }
    }
    return mask;
}

} // namespace Halvern

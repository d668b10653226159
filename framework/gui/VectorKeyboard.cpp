/*
 * Lays out piano keys from their note numbers and sizes the keyboard to fit them. createKeys and
 * setKeyWidth both go through layoutKeys, whose returned rectangle of the last white key gives the
 * keyboard's right edge and height.
 */
#include "framework/gui/VectorKeyboard.h"

namespace Halvern {

using zorv::gui::CControl;
using zorv::gui::CRect;

CRect VectorKeyboard::createKeys(int32_t count, int32_t first) {
    MidiKeyboardBase::createKeys(count, first);
    return layoutKeys();
}

void VectorKeyboard::setViewSize(const CRect& rect, bool invalidate) {
    CViewContainer::setViewSize(rect, invalidate);
}

CRect VectorKeyboard::layoutKeys() {
    const auto place = [](CControl* key, const CRect& r) {
        key->setViewSize(r, true);
        key->setMouseableArea(r);
    };
    for (CControl* key : keys) {
        const int32_t n = key->getTag();
        if (!isBlackNote(n))
            continue;
        const CRect s = key->getViewSize();
        place(key, CRect(n * keyWidth - 1, s.top, (n + 1) * keyWidth, s.bottom));
    }
    // White keys widen to meet beneath the black key between them. With keyWidth 15, half is 7 and
    // rest is 8: white note 0 ends at 15 - 1 + 8 = 22 and white note 2 starts at 30 - 7 = 23. This
    // needs keys in ascending note order.
    const double half = static_cast<int32_t>(0.5 * keyWidth);
    const double rest = keyWidth - half;
    CRect last(-1, 0, -1, 0);
    bool previousFollowedByBlack = false;
    for (CControl* key : keys) {
        const int32_t n = key->getTag();
        if (isBlackNote(n))
            continue;
        const bool nextBlack = isBlackNote(n + 1);
        const double g = nextBlack ? rest : 0.0;
        const double e = previousFollowedByBlack ? half : 0.0;
        const CRect s = key->getViewSize();
        last = CRect(n * keyWidth - e, s.top, (n + 1) * keyWidth - 1 + g, s.bottom);
        place(key, last);
        previousFollowedByBlack = nextBlack;
    }
    return last;
}

void VectorKeyboard::setKeyWidth(double width) {
    if (width == keyWidth)
        return;
    keyWidth = width;
    const CRect r = layoutKeys();
    const CRect at = getViewSize();
    // The right edge of the last white key serves as the width, measured from the keyboard's left.
    const CRect sized(at.left, at.top, at.left + r.right, at.top + (r.bottom - r.top));
    CViewContainer::setViewSize(sized, true);
    setMouseableArea(sized);
    invalid();
}

} // namespace Halvern

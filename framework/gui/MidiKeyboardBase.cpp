/*
 * Lays out piano keys as child controls and lets a pressed mouse glide from one to the next. Keys
 * are created on the first attach, and again when a resize changes how many fit. `keys` stays in
 * note order starting at `firstNote`, so a note maps to an index by subtraction, and key tags must
 * equal their notes. The mouse handlers share `pressedKey`, the key that receives the release when
 * the pointer moves on.
 */
#include "framework/gui/MidiKeyboardBase.h"

#include <algorithm>

namespace Halvern {

using zorv::gui::CButtonState;
using zorv::gui::CControl;
using zorv::gui::CMouseEventResult;
using zorv::gui::CPoint;
using zorv::gui::CRect;

// The 1 × 1 size is provisional: `attached` replaces it with the extent of the created keys.
MidiKeyboardBase::MidiKeyboardBase(int32_t first, int32_t count)
    : CViewContainer(CRect(0, 0, 1, 1)), numKeys(count), firstNote(first) {
    keys.reserve(count > 0 ? static_cast<size_t>(count) : 0u);
}

// Answers null for a note outside the keyboard. The subtraction is done in 64 bits so that extreme
// notes cannot overflow.
CControl* MidiKeyboardBase::getKey(int32_t note) const {
    const int64_t index = static_cast<int64_t>(note) - firstNote;
    return index >= 0 && index < static_cast<int64_t>(keys.size()) ? keys[static_cast<size_t>(index)] : nullptr;
}

void MidiKeyboardBase::setKeyState(int32_t note, bool on) {
    if (CControl* key = getKey(note)) {
        key->setValue(on ? 1.0f : 0.0f);
        key->setDirty(true);
    }
}

void MidiKeyboardBase::releaseAllKeys() {
    for (CControl* key : keys) {
        key->setValue(0.0f);
        key->setDirty(true);
    }
}

// Places keys from left to right and answers the rectangle of the last white key, whose right edge
// gives the keyboard's width. Only white keys advance `out`; a black key is centred near the right
// edge of the white key before it. With a count below 1 no key is made.
CRect MidiKeyboardBase::createKeys(int32_t count, int32_t first) {
    CRect out(-1, 0, -1, 0);
    if (count < 1)
        return out;
    for (int32_t n = first; n < first + count; ++n) {
        CControl* key = isBlackNote(n) ? createBlackKey(n) : createWhiteKey(n);
        key->setListener(this);
        const CRect s = key->getViewSize();
        const double w = s.getWidth();
        const double h = s.getHeight();
        CRect placed;
        if (!isBlackNote(n)) {
            const double left = out.right + whiteKeysSpacing;
            placed = CRect(left, out.top, left + w, out.top + h);
            out = placed;
        } else {
            // The double modulo keeps the note name in 0 to 11 for negative notes too. The
            // adjustment spreads the black keys unevenly: names 3 and 10 move right by 1, 8 stays,
            // 1 and 6 move left by 1. For note 61, a key 13 wide and `out.right` 20, the left edge
            // is 20 − 1 − 6 = 13 plus `blackKeysOffset`.
            const int32_t name = ((n % 12) + 12) % 12;
            const int32_t adjust = name == 3 || name == 10 ? 1 : name == 8 ? 0 : -1;
            const double left = out.right + blackKeysOffset + adjust - static_cast<int32_t>(w) / 2;
            placed = CRect(left, out.top, left + w, out.top + h);
        }
        keys.push_back(key);
        key->setViewSize(placed, true);
        key->setMouseableArea(placed);
    }
    // White keys are added first and black ones second, so that the black keys lie on top where
    // they overlap. The vector itself remains in note order.
    for (bool black : {false, true})
        for (CControl* key : keys)
            if (isBlackNote(key->getTag()) == black)
                addView(key);
    return out;
}

bool MidiKeyboardBase::attached(zorv::gui::CView* parent) {
    // Keys that already exist are kept on a later attach. The base `setViewSize` is called on
    // purpose, as this class's own version would fit the key count to the new width.
    if (getNbViews() == 0) {
        const CRect r = createKeys(numKeys, firstNote);
        const CRect at = getViewSize();
        const CRect sized(at.left, at.top, at.left + r.right, at.top + (r.bottom - r.top));
        CViewContainer::setViewSize(sized, true);
        setMouseableArea(sized);
    }
    return CViewContainer::attached(parent);
}

// Fits the number of keys to the width. Before any key exists there is no key width to measure, so
// the count and first note from the constructor stand.
void MidiKeyboardBase::setViewSize(const CRect& rect, bool invalidate) {
    if (keys.empty()) {
        CViewContainer::setViewSize(rect, invalidate);
        return;
    }
    const int32_t k = static_cast<int32_t>(keys[0]->getViewSize().getWidth());
    if (k < 1) {  // no width to fit keys to (a division by zero otherwise)
        CViewContainer::setViewSize(rect, invalidate);
        return;
    }
    const int32_t width = static_cast<int32_t>(rect.getWidth());
    // Seven white keys make an octave of 12 notes. With a width of 300 and keys 20 wide, 15 white
    // keys fit, giving 15 × 12 / 7 = 25 keys from note 85 − 25 = 60.
    int32_t n = std::min((width / k) * 12 / 7, 88);
    int32_t first = std::max(85 - n, 0);
    // A black key is placed against the white key before it, so the range has to start on a white
    // one.
    if (isBlackNote(first)) {
        ++first;
        --n;
    }
    if (isBlackNote(n - 1))
        --n;
    // Keys are rebuilt only when the count changes. `firstNote` is set before the new keys are
    // made, so index and note agree again.
    if (n != numKeys) {
        numKeys = n;
        firstNote = first;
        removeAll(true);
        createKeys(n, first);
    }
    CViewContainer::setViewSize(rect, invalidate);
}

// The vector is cleared before the base class releases the children, so no lookup can reach a
// removed key.
bool MidiKeyboardBase::removeAll(bool release) {
    keys.clear();
    // The held key goes with the other children: no glide or release may reach it afterwards.
    pressedKey = nullptr;
    return CViewContainer::removeAll(release);
}

CPoint MidiKeyboardBase::toLocal(const CPoint& where) const {
    const CPoint origin = getContentOrigin();
    return {where.x - origin.x, where.y - origin.y};
}

// The tag alone is no proof: the control found must also be the very one stored at that index, so
// another control inside the container is not taken for a key.
CControl* MidiKeyboardBase::getKeyAt(const CPoint& where) const {
    auto* control = dynamic_cast<CControl*>(getViewAt(toLocal(where), false));
    if (control == nullptr)
        return nullptr;
    const int64_t index = static_cast<int64_t>(control->getTag()) - firstNote;
    if (index < 0 || index >= static_cast<int64_t>(keys.size()) || keys[static_cast<size_t>(index)] != control)
        return nullptr;
    return control;
}

// Of the button bits in the mask only the left button may be set; bits outside it do not matter.
bool MidiKeyboardBase::takesMouse(const CPoint& where, const CButtonState& buttons) {
    return (static_cast<int32_t>(buttons) & 0x30e) == zorv::gui::kLButton && handlesMouse(where, buttons);
}

CMouseEventResult MidiKeyboardBase::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (takesMouse(where, buttons))
        pressedKey = getKeyAt(where);
    return CViewContainer::onMouseDown(where, buttons);
}

CMouseEventResult MidiKeyboardBase::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!takesMouse(where, buttons))
        return CViewContainer::onMouseMoved(where, buttons);
    CControl* key = getKeyAt(where);
    // Between keys the held key is not released; it stays down until the pointer reaches another
    // key or the button is let go.
    if (key == nullptr)
        return CViewContainer::onMouseMoved(where, buttons);
    if (key == pressedKey)
        return zorv::gui::kMouseEventHandled;
    CPoint local = toLocal(where);
    // Keeps the new key alive while the old key's release and its own press run their handlers.
    // The old key is released first, so the glide does not hold two keys at once.
    zorv::gui::SharedPointer<CControl> hold(key);
    if (pressedKey != nullptr) {
        CPoint at = local;
        pressedKey->onMouseUp(at, buttons);
    }
    CPoint at = local;
    key->onMouseDown(at, buttons);
    pressedKey = key;
    return zorv::gui::kMouseEventHandled;
}

CMouseEventResult MidiKeyboardBase::onMouseUp(CPoint& where, const CButtonState& buttons) {
    // After a glide the key under the pointer is no longer the container's mouse-down view, so the
    // release goes straight to the held key. `pressedKey` is cleared before the call, so code run
    // by the release finds no held key.
    if (takesMouse(where, buttons) && pressedKey != nullptr && getKeyAt(where) != getMouseDownView()) {
        CPoint local = toLocal(where);
        CControl* key = pressedKey;
        pressedKey = nullptr;
        return key->onMouseUp(local, buttons);
    }
    return CViewContainer::onMouseUp(where, buttons);
}

} // namespace Halvern

#pragma once
// An on-screen piano keyboard: a container whose children are one control per key (the key's tag
// is its note). It decides which notes get keys, where white and black keys sit, which key a
// press, a glide across the keys and a release go to, and shows notes played elsewhere as held
// keys. It does not draw keys nor produce MIDI: a concrete keyboard supplies the key controls
// (`createWhiteKey`, `createBlackKey`) and hears of played keys through `onKeyPlayed`.
//
// A note n is black when bit (n mod 12) of 1354 is set (C#, D#, F#, G#, A#).
//
// Layout: white keys follow one another `whiteKeysSpacing` apart, each black key straddles the
// right edge of the white key before it (shifted by `blackKeysOffset` and ±1 by its name), and
// black keys lie over the white ones. Resizing fits the number of keys to the width so that the
// keyboard ends on note 84 and grows downwards; a first key narrower than one pixel gives no
// fit (only the view size changes).
//
// Threading: main (editor) thread only.
#include <cstdint>
#include <vector>

#include "framework/gui/toolkit/CControl.h"
#include "framework/gui/toolkit/CViewContainer.h"

namespace Halvern {

class MidiKeyboardBase : public zorv::gui::CViewContainer, public zorv::gui::CControlListener {
public:
    MidiKeyboardBase(int32_t firstNote, int32_t numKeys);

    static bool isBlackNote(int32_t note) { return ((1354 >> (((note % 12) + 12) % 12)) & 1) != 0; }

    virtual void onKeyPlayed(int32_t /*note*/, int32_t /*velocity*/) {}
    virtual void setKeyState(int32_t note, bool on);
    virtual zorv::gui::CRect createKeys(int32_t count, int32_t first);
    virtual zorv::gui::CControl* createWhiteKey(int32_t note) = 0;
    virtual zorv::gui::CControl* createBlackKey(int32_t note) = 0;
    // A hook for subclasses after the keys changed; nothing calls it here.
    virtual void keysChanged() {}
    virtual bool handlesMouse(const zorv::gui::CPoint& /*where*/, const zorv::gui::CButtonState& /*buttons*/) {
        return true;
    }

    zorv::gui::CControl* getKey(int32_t note) const;
    // The key directly under `where` (the keyboard's parent coordinates), or none.
    zorv::gui::CControl* getKeyAt(const zorv::gui::CPoint& where) const;
    void releaseAllKeys();
    zorv::gui::CControl* getPressedKey() const { return pressedKey; }
    const std::vector<zorv::gui::CControl*>& getKeys() const { return keys; }
    int32_t getNumKeys() const { return numKeys; }
    int32_t getFirstNote() const { return firstNote; }
    void setBlackKeysOffset(int32_t offset) { blackKeysOffset = offset; }
    void setWhiteKeysSpacing(int32_t spacing) { whiteKeysSpacing = spacing; }

    void valueChanged(zorv::gui::CControl* /*control*/) override {}
    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseUp(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseMoved(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    void setViewSize(const zorv::gui::CRect& rect, bool invalidate = true) override;
    bool attached(zorv::gui::CView* parent) override;
    bool removeAll(bool release = true) override;

protected:
    // True when the keyboard takes this event itself: left button only, and `handlesMouse`.
    bool takesMouse(const zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons);
    zorv::gui::CPoint toLocal(const zorv::gui::CPoint& where) const;

    int32_t numKeys;
    int32_t firstNote;
    int32_t blackKeysOffset = 0;
    int32_t whiteKeysSpacing = 0;
    zorv::gui::CControl* pressedKey = nullptr;
    std::vector<zorv::gui::CControl*> keys;
};

} // namespace Halvern

#pragma once
// Mouse buttons and modifier keys of an event, and the answers of mouse handlers.
//
// Button state bits: kLButton 2, kMButton 4, kRButton 8, kButton4 0x100, kButton5 0x200,
// kShift 0x10, kControl 0x20 (the Ctrl key), kAlt 0x40, kApple 0x80 (the platform's command
// key; unused on Linux), kDoubleClick 0x400.
//
// Mouse handler results: kMouseEventNotImplemented 0 and kMouseEventNotHandled 2 let the event
// go on to the views underneath; kMouseEventHandled 1 makes the view the frame's mouse-down view
// (it gets the moves and the release of the drag); kMouseDownEventHandledButDontNeedMovedOrUpEvents
// 3 ends the press there without a mouse-down view.
//
// Threading: plain values.

#include <cstdint>

namespace zorv::gui {

enum CButton : int32_t {
    kLButton = 1 << 1,
    kMButton = 1 << 2,
    kRButton = 1 << 3,
    kShift = 1 << 4,
    kControl = 1 << 5,
    kAlt = 1 << 6,
    kApple = 1 << 7,
    kButton4 = 1 << 8,
    kButton5 = 1 << 9,
    kDoubleClick = 1 << 10,
};

inline constexpr int32_t kMouseButtonsMask = kLButton | kMButton | kRButton | kButton4 | kButton5;
inline constexpr int32_t kModifierMask = kShift | kControl | kAlt | kApple;

class CButtonState {
public:
    constexpr CButtonState(int32_t state = 0) : state(state) {}
    constexpr int32_t getButtonState() const { return state & kMouseButtonsMask; }
    constexpr int32_t getModifierState() const { return state & kModifierMask; }
    constexpr bool isLeftButton() const { return (state & kLButton) != 0; }
    constexpr bool isRightButton() const { return (state & kRButton) != 0; }
    constexpr bool isDoubleClick() const { return (state & kDoubleClick) != 0; }
    constexpr operator int32_t() const { return state; }
    constexpr int32_t operator&(int32_t bits) const { return state & bits; }

private:
    int32_t state;
};

enum CMouseEventResult : int32_t {
    kMouseEventNotImplemented = 0,
    kMouseEventHandled = 1,
    kMouseEventNotHandled = 2,
    kMouseDownEventHandledButDontNeedMovedOrUpEvents = 3,
};

// Wheel axes.
enum CMouseWheelAxis : int32_t { kMouseWheelAxisX = 0, kMouseWheelAxisY = 1 };

} // namespace zorv::gui

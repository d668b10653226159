#pragma once
// The two bitmap button views of a style class (`Name`): bitmap boxes (BitmapBox.h) that only
// differ in kind. `BitmapButton` steps through its frames on each left press, `BitmapKickButton`
// is set while the left button is held; the panel's button items (GenericCustomButton.h) give
// them their own mouse handling, reading the kind from `momentary`.
//
// Kick press (`BitmapKickButton`'s own handlers): a press whose only mouse button is the left
// one (modifiers and double clicks do not matter) begins an edit, calls `setPressed`(true)
// (frame 1) and tells the listener; its release calls `setPressed`(false) (frame 0), tells the
// listener and ends the edit. Other presses are not handled; moves are taken and ignored.
// Subclasses act in `setPressed`; the release keeps the button alive while it runs, so a
// `setPressed` that removes the button's own container is safe.
//
// Threading: main (editor) thread only.

#include <cstring>

#include "framework/gui/BitmapBox.h"
#include "framework/gui/toolkit/CButtonState.h"

namespace Halvern {

template <const char* Name>
class BitmapButton : public BitmapBox<Name> {
public:
    static constexpr bool momentary = false;
    using BitmapBox<Name>::BitmapBox;
    bool isTypeOf(const char* name) const override {
        return name != nullptr && (std::strcmp(name, "BitmapButton") == 0 || BitmapBox<Name>::isTypeOf(name));
    }
};

template <const char* Name>
class BitmapKickButton : public BitmapBox<Name> {
public:
    static constexpr bool momentary = true;
    using BitmapBox<Name>::BitmapBox;
    bool isTypeOf(const char* name) const override {
        return name != nullptr && (std::strcmp(name, "BitmapKickButton") == 0 || BitmapBox<Name>::isTypeOf(name));
    }

    // Frame 1 while pressed, frame 0 when released.
    virtual void setPressed(bool pressed) {
        this->setFrame(pressed ? 1 : 0);
        this->invalid();
    }

    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint&, const zorv::gui::CButtonState& buttons) override {
        if (buttons.getButtonState() != zorv::gui::kLButton)
            return zorv::gui::kMouseEventNotHandled;
        this->beginEdit();
        setPressed(true);
        if (zorv::gui::CControlListener* listener = this->getListener())
            listener->valueChanged(this);
        return zorv::gui::kMouseEventHandled;
    }
    zorv::gui::CMouseEventResult onMouseUp(zorv::gui::CPoint&, const zorv::gui::CButtonState&) override {
        zorv::gui::SharedPointer<zorv::gui::CView> hold(this);
        setPressed(false);
        if (zorv::gui::CControlListener* listener = this->getListener())
            listener->valueChanged(this);
        this->endEdit();
        return zorv::gui::kMouseEventHandled;
    }
    zorv::gui::CMouseEventResult onMouseMoved(zorv::gui::CPoint&, const zorv::gui::CButtonState&) override {
        return zorv::gui::kMouseEventHandled;
    }
};

} // namespace Halvern

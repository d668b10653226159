#pragma once
// The close button of a modal panel (style class `Name`): a kick button (BitmapButton.h) whose
// release, after showing frame 0, clears the modal view of the frame it belongs to
// (`setModalView`(none)), which removes the panel it sits in. Only the left button presses it.
//
// Threading: main (editor) thread only.

#include "framework/gui/BitmapButton.h"
#include "framework/gui/toolkit/CFrame.h"

namespace Halvern {

template <const char* Name>
class CloseModalPanelButton : public BitmapKickButton<Name> {
public:
    using BitmapKickButton<Name>::BitmapKickButton;

    void setPressed(bool pressed) override {
        BitmapKickButton<Name>::setPressed(pressed);
        if (pressed)
            return;
        if (zorv::gui::CFrame* frame = this->zorv::gui::CView::getFrame())
            frame->setModalView(nullptr);
    }
};

} // namespace Halvern

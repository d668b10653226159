#pragma once
// The control that the editor frame lays over the whole editor while a modal panel is shown:
// it paints its rectangle (the frame's) with one colour so that the panel stands out and the
// controls behind it are covered.
//
// The colour is the style "ModalBackground.color" (the class's template as fallback, magenta
// when neither has it), read once per process at the first draw into the shared `Properties`
// (created on first use, deleted by the cleanup list, Cleanup.h).
//
// Threading: main (editor) thread only.

#include "framework/gui/NamedObject.h"
#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CControl.h"

namespace Halvern {

class ModalObscurer : public zorv::gui::CControl, public NamedObject<ModalObscurerClassName> {
public:
    struct Properties {
        Properties();
        zorv::gui::CColor color;
    };

    explicit ModalObscurer(const zorv::gui::CRect& frameRect) : CControl(frameRect, nullptr, 0) {}

    bool isTypeOf(const char* name) const override;
    void draw(zorv::gui::CDrawContext* context) override;
};

} // namespace Halvern

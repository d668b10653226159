#pragma once
// A panel (AbstractPanel.h) bound to a style class (`Name`), read once at construction: its
// rectangle ("position" and "size", with the class's template as fallback; 1 by 1 without a
// style), "backgroundBitmap" (none), "backgroundColor" and "borderColor" (opaque magenta, the
// colour of a missing entry), "radius" and "borderWidth" (0).
//
// Release: a panel whose `releaseWhenRemoved` answers true drops its own last reference once it
// has been removed from its frame as the frame's modal view (the frame's `setModalView`(none)
// hands the reference back without releasing it). A removal that releases the panel itself
// (a frame that closes removes its children with their release) leaves the release to that
// side, so the panel is never released twice.
//
// Threading: main (editor) thread only.

#include "framework/gui/AbstractPanel.h"
#include "framework/gui/CBitmapEx.h"
#include "framework/gui/NamedObject.h"
#include "framework/gui/TemplatedProperty.h"
#include "framework/gui/toolkit/CFrame.h"

namespace Halvern {

template <const char* Name>
class Panel : public AbstractPanel, public NamedObject<Name> {
public:
    Panel() : AbstractPanel(getTemplatedRect(*GuiProperties::instance(), Name)) {
        const zorv::gui::CColor missing(255, 0, 255, 255);
        setBackground(getTemplatedProperty<CBitmapEx*>(Name, "backgroundBitmap", nullptr));
        setBackgroundColor(getTemplatedProperty<zorv::gui::CColor>(Name, "backgroundColor", missing));
        borderColor = getTemplatedProperty<zorv::gui::CColor>(Name, "borderColor", missing);
        radius = getTemplatedProperty<int32_t>(Name, "radius", 0);
        borderWidth = getTemplatedProperty<int32_t>(Name, "borderWidth", 0);
    }

    bool removed(zorv::gui::CView* parentView) override {
        zorv::gui::CFrame* frame = getFrame();
        const bool poppedAsModal = frame != nullptr && frame->getModalView() == this;
        const bool result = AbstractPanel::removed(parentView);
        if (poppedAsModal && releaseWhenRemoved())
            forget();
        return result;
    }
};

} // namespace Halvern

#pragma once
// The base of framework panels (the settings panel derives from it): a view container with
// rounded corners (`radius`, 0 = a plain rectangular container), an optional border
// (`borderWidth`, 0 = none, in `borderColor`) and, when it is its frame's modal view, centring
// in the frame when attached. A concrete panel fills the fields from its style.
//
// Background with a radius: the local rectangle inset by the border width as a rounded path,
// filled with the background colour unless that is transparent white, stroked with the border
// when there is one.
//
// Threading: main (editor) thread only.

#include <cstdint>

#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CViewContainer.h"

namespace Halvern {

class AbstractPanel : public zorv::gui::CViewContainer {
public:
    explicit AbstractPanel(const zorv::gui::CRect& size);

    bool isTypeOf(const char* name) const override;
    bool attached(zorv::gui::CView* parentView) override;
    void drawBackgroundRect(zorv::gui::CDrawContext* context, const zorv::gui::CRect& updateRect) override;

    // Places the panel in the middle of `view`'s rectangle, keeping its size (left and top
    // truncated towards zero).
    void centreIn(const zorv::gui::CView& view);

    // True when the panel drops its own last reference once removed as its frame's modal view
    // (Panel.h); false here.
    virtual bool releaseWhenRemoved() const { return false; }

    zorv::gui::CColor borderColor = zorv::gui::kTransparentCColor;
    int32_t radius = 0;
    int32_t borderWidth = 0;
};

} // namespace Halvern

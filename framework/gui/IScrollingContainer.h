#pragma once
// The framework's scrollable panel: a scroll view with both scroll bars and no frame, whose
// background scrolls with the content and whose wheel step is scaled to the content size.
//
// - Content size (width, height): the content rectangle (0, 0, width, height); a zero side
//   makes the content rectangle the view rectangle itself.
// - Background: after each scroll-bar move the scroll container's background offset is the
//   negated scroll offset, so the background moves with the children.
// - Wheel: each present bar's increment is 0.05 × (view extent ÷ content extent) along its axis
//   (a view 200 high in a content 1000 high: 0.01 of the range per step); an axis whose content
//   extent is 0 keeps its increment.
//
// Threading: main (editor) thread only.

#include <cstdint>

#include "framework/gui/toolkit/CScrollView.h"

namespace Halvern {

class IScrollingContainer : public zorv::gui::CScrollView {
public:
    static constexpr int32_t kStyle = kHorizontalScrollbar | kVerticalScrollbar | kDontDrawFrame;

    IScrollingContainer(const zorv::gui::CRect& size, const zorv::gui::CPoint& contentSize, int32_t scrollbarWidth);

    void valueChanged(zorv::gui::CControl* control) override;
    void setContainerSize(const zorv::gui::CRect& containerSize, bool keepVisibleArea = false) override;

private:
    static zorv::gui::CRect contentRect(const zorv::gui::CRect& size, const zorv::gui::CPoint& contentSize);
    void updateWheelIncrements();
};

} // namespace Halvern

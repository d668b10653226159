#include "framework/gui/VstEditorFrame.h"

#include <algorithm>

#include "framework/gui/GuiProperties.h"
#include "framework/gui/VstEditor.h"

namespace Halvern {

using zorv::gui::CButtonState;
using zorv::gui::CMouseEventResult;
using zorv::gui::CPoint;
using zorv::gui::CRect;
using zorv::gui::CView;

VstEditorFrame::VstEditorFrame(const CRect& rect, VstPlugin* plugin)
    : StrategyContainer(rect, nullptr), obscurer(new ModalObscurer(rect)), plugin(plugin) {
    setAutosizingEnabled(true);
    // The style sheet is made here on first use.
    setBackground(GuiProperties::instance()->getBitmap(VstEditorFrameClassName, "background", nullptr));
}

VstEditorFrame::~VstEditorFrame() {
    obscurer->forget();
}

void VstEditorFrame::setViewSize(const CRect& rect, bool invalid) {
    auto* editor = dynamic_cast<VstEditor*>(getEditor());
    const double minimumWidth = editor != nullptr ? editor->getMinimumWidth() : 0.0;
    const double minimumHeight = editor != nullptr ? editor->getMinimumHeight() : 0.0;
    // A host project may hand back any size: beyond the largest side a window is absurd (and the
    // editor's 16-bit rectangle would wrap), so the request is bounded from above as well.
    const double width = std::min(std::max(rect.getWidth(), minimumWidth), kMaximumSide);
    const double height = std::min(std::max(rect.getHeight(), minimumHeight), kMaximumSide);
    const CRect clamped(rect.left, rect.top, rect.left + width, rect.top + height);
    obscurer->setViewSize(clamped, true);
    if (editor != nullptr)
        editor->requestSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
    (void)invalid;
}

bool VstEditorFrame::setModalView(CView* view) {
    if (view != nullptr) {
        if (view->isAttached())
            return false;
        modalViews.erase(std::remove(modalViews.begin(), modalViews.end(), view), modalViews.end());
        CFrame::setModalView(view);
        modalViews.push_back(view);
    } else {
        CView* current = getModalView();
        if (current == nullptr)
            return true;
        removeView(current, false);
        if (!modalViews.empty())
            modalViews.pop_back();
        CFrame::setModalView(modalViews.empty() ? nullptr : modalViews.back());
    }
    if (CView* modal = getModalView())
        return showModal(modal);
    if (obscurer->isAttached() && removeView(obscurer, false))
        obscurer->forget();  // the frame's reference, handed back by the removal
    CPoint where;
    getCurrentMouseLocation(where);
    checkMouseViews(where, getCurrentMouseButtons());
    return true;
}

bool VstEditorFrame::showModal(CView* modal) {
    const CRect& frameRect = getViewSize();
    CRect rect = modal->getViewSize();
    const CPoint centre = frameRect.getCenter();
    rect.moveTo(centre.x - rect.getWidth() * 0.5, centre.y - rect.getHeight() * 0.5);
    modal->setViewSize(rect, true);
    modal->setMouseableArea(rect);
    if (!obscurer->isAttached()) {
        obscurer->remember();  // the frame's reference; ours stays for the frame's life
        if (!addView(obscurer))
            obscurer->forget();
    }
    if (!addView(modal))
        return false;
    clearMouseViews(CPoint(0, 0), CButtonState(0), true);
    if (modal->isTypeOf("CViewContainer"))
        advanceNextFocusView(nullptr, false);
    else if (modal->wantsFocus())
        setFocusView(modal);
    else
        setFocusView(nullptr);
    return true;
}

CMouseEventResult VstEditorFrame::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (getMouseDownView() != nullptr)
        return zorv::gui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    return CFrame::onMouseDown(where, buttons);
}

CMouseEventResult VstEditorFrame::platformOnMouseDown(CPoint& where, const CButtonState& buttons) {
    // No Control-click to right-click translation on this platform (see the header).
    return CFrame::platformOnMouseDown(where, buttons);
}

} // namespace Halvern

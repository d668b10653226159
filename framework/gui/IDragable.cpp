/*
 * Turns a view's press, moves and release into a drag that ends in an offered drop. The press
 * records a point and buttons, later moves are measured against them, and once `dragging` is set,
 * moves go to the tracker and the box instead. The release undoes this in a fixed order: box,
 * keyboard hook, `endDrag`, drop, then the flags.
 */
#include "framework/gui/IDragable.h"

#include "framework/gui/toolkit/CFrame.h"

namespace Halvern {

using zorv::gui::CButtonState;
using zorv::gui::CMouseEventResult;
using zorv::gui::CPoint;
using zorv::gui::CRect;

bool IDragable::isDragButton(const CButtonState& buttons) const {
    const int32_t state = buttons;
    return (state & 0x30e) != 0 && (state & (zorv::gui::kLButton | zorv::gui::kRButton)) != 0;
}

CMouseEventResult IDragable::onDragMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!isDragEnabled() || !isDragButton(buttons))
        return zorv::gui::kMouseEventNotHandled;
    dragging = false;
    currentTarget.reset();
    mouseDownPoint = where;
    mouseDownButtons = buttons;
    return zorv::gui::kMouseEventHandled;
}

CMouseEventResult IDragable::onDragMouseMoved(CPoint& where, const CButtonState& buttons) {
    // Such a move is swallowed without touching any state, so a running drag goes on until the
    // release handler ends it.
    if (!isDragButton(buttons))
        return zorv::gui::kMouseEventHandled;
    if (dragging) {
        // The box is placed from the same copy the tracker was given, and the caller's `where` is
        // left alone.
        CPoint p = where;
        dragMove(getView(), p, this);
        if (dragBox)
            moveDragBox(dragBox.get(), p);
        return zorv::gui::kMouseEventHandled;
    }
    if (int32_t(buttons) != mouseDownButtons) {
        if (zorv::gui::CFrame* frame = getView() != nullptr ? getView()->getFrame() : nullptr) {
            CPoint at = mouseDownPoint;
            frame->onMouseUp(at, mouseDownButtons);
        }
        return zorv::gui::kMouseEventHandled;
    }
    const double dx = where.x - mouseDownPoint.x, dy = where.y - mouseDownPoint.y;
    // Comparing squares avoids a root: an offset of (2, 0) gives 4 and still waits, while (2, 1)
    // gives 5 and starts the drag.
    if (dx * dx + dy * dy <= 4.0)
        return zorv::gui::kMouseEventHandled;
    zorv::gui::CFrame* frame = getView() != nullptr ? getView()->getFrame() : nullptr;
    // The release asks `usesKeyboardHook` again before unregistering, so its answer must not
    // change during a drag.
    if (usesKeyboardHook() && frame != nullptr)
        frame->registerKeyboardHook(this);
    // `isDragging` is still false inside `startDrag`. This first move does not reach the tracker;
    // the next one does.
    startDrag(where, buttons);
    dragging = true;
    CRect rect;
    std::string text;
    if (getDragBox(rect, text))
        dragBox = zorv::gui::SharedPointer<DragBox>(createDragBox(rect, where, text));
    return zorv::gui::kMouseEventHandled;
}

void IDragable::removeDragBox() {
    // The local reference keeps the box alive while its parent lets go of it.
    zorv::gui::SharedPointer<DragBox> box = std::move(dragBox);
    if (!box)
        return;
    if (auto* parent = dynamic_cast<zorv::gui::CViewContainer*>(box->getParentView())) {
        parent->removeView(box.get(), true);
        parent->invalid();
    }
}

CMouseEventResult IDragable::onDragMouseUp(CPoint& where, const CButtonState& buttons) {
    // The box must leave the frame before `viewAt` looks for a target, or it could be found under
    // the pointer itself.
    if (dragging && dragBox)
        removeDragBox();
    if (!isDragEnabled())
        return zorv::gui::kMouseEventNotHandled;
    if (dragging) {
        if (usesKeyboardHook())
            if (zorv::gui::CFrame* frame = getView() != nullptr ? getView()->getFrame() : nullptr)
                frame->unregisterKeyboardHook(this);
        endDrag(where, buttons);
        CPoint point = where;
        if (zorv::gui::CView* view = getView()) {
            view->localToFrame(point);
            if (zorv::gui::CView* target = viewAt(view, point))
                offerDrop(target, this, point);
        }
        currentTarget.reset();
    }
    mouseDownButtons = 0;
    dragging = false;
    // A plain click gets here too, so an implementation can't assume that `startDrag` ran before.
    dragFinished();
    return zorv::gui::kMouseEventHandled;
}

DragBox* IDragable::createDragBox(const CRect& rect, const CPoint& where, const std::string& text) {
    zorv::gui::CView* view = getView();
    zorv::gui::CFrame* frame = view != nullptr ? view->getFrame() : nullptr;
    if (frame == nullptr)
        return nullptr;
    CPoint p = where;
    view->localToFrame(p);
    CRect boxRect = rect;
    // Only the size of `rect` matters; its corner moves to the pointer in frame coordinates.
    boxRect.moveTo(p.x, p.y);
    auto* box = new DragBox(boxRect, nullptr, 0);
    box->setText(text);
    box->setDirty(true);
    if (!frame->addView(box)) {
        // The frame did not take the box, so the creator's reference is released here.
        box->forget();
        return nullptr;
    }
    return box;  // the frame's now; the caller takes its own reference
}

void IDragable::moveDragBox(DragBox* box, const CPoint& where) {
    if (box == nullptr)
        return;
    // Invalidates the old area before the move and the new one after it; without the first call
    // the box could leave a trail.
    box->invalid();
    CRect rect = box->getViewSize();
    rect.moveTo(where.x + getDragBoxOffset().x, where.y + getDragBoxOffset().y);
    box->setViewSize(rect, true);
    box->invalid();
}

} // namespace Halvern

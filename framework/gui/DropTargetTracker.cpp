/*
 * Routes a drag to the views under the pointer. Both dragMove and drop convert the caller's point
 * to frame coordinates in place and look up the view there; the handlers receive that converted
 * point, so each call needs a fresh one in the dragged view's coordinates. The held current target
 * links one move to the next.
 */
#include "framework/gui/DropTargetTracker.h"

#include "framework/gui/IDropable.h"
#include "framework/gui/toolkit/CFrame.h"

namespace Halvern {

using zorv::gui::CPoint;
using zorv::gui::CView;
using zorv::gui::SharedPointer;

CView* DropTargetTracker::viewAt(CView* view, const CPoint& framePoint) {
    zorv::gui::CFrame* frame = view != nullptr ? view->getFrame() : nullptr;
    if (frame == nullptr)
        return nullptr;
    CView* found = frame->getViewAt(framePoint, true, false);
    return found != nullptr ? found : frame->getViewAt(framePoint, false, false);
}

CView* DropTargetTracker::findView(CView* view, CPoint& point) const {
    if (view == nullptr)
        return nullptr;
    view->localToFrame(point);
    return viewAt(view, point);
}

CView* DropTargetTracker::findDropTarget(CView* view, CPoint& point) const {
    for (CView* v = findView(view, point); v != nullptr; v = v->getParentView()) {
        auto* dropable = dynamic_cast<IDropable*>(v);
        if (dropable != nullptr && dropable->accepts())
            return v;
    }
    return nullptr;
}

void DropTargetTracker::dragMove(CView* view, CPoint& point, zorv::gui::IDataPackage* package) {
    SharedPointer<CView> target(findDropTarget(view, point));
    if (target && target == currentTarget.get())
        target->onDragMove(package, point);
    if (currentTarget && currentTarget != target.get()) {
        // Moving the pointer out empties currentTarget before the handler runs, while the local
        // reference keeps the view alive through the call.
        SharedPointer<CView> leaving = std::move(currentTarget);
        leaving->onDragLeave(package, point);
    }
    // Over itself the dragged view gets no enter; the previous target has already been told of the
    // leave.
    if (target == view)
        return;
    currentTarget = target;
    if (target)
        target->onDragEnter(package, point);
}

void DropTargetTracker::offerDrop(CView* target, zorv::gui::IDataPackage* package, const CPoint& point) {
    // The reference held on the view being asked lets its parent still be read after onDrop
    // returns.
    for (SharedPointer<CView> v(target); v; v = SharedPointer<CView>(v->getParentView()))
        if (v->onDrop(package, point))
            return;
}

void DropTargetTracker::drop(CView* view, CPoint& point, zorv::gui::IDataPackage* package) {
    CView* target = findView(view, point);
    if (target != nullptr)
        offerDrop(target, package, point);
    currentTarget.reset();
}

} // namespace Halvern

#pragma once
// Follows a drag inside one frame: finds the view under the pointer that takes drops and sends
// it `onDragEnter`, `onDragMove` and `onDragLeave`, and offers the drop at the end.
//
// - Target: the view under the point (deep, mouse-enabled or not; the container itself when
//   none of its children lies there) or its nearest ancestor that is an IDropable accepting
//   drops. The dragged view is never its own target.
// - A move over the current target sends `onDragMove` then `onDragEnter` (so three moves over a
//   target give one enter, then move and enter pairs); leaving it sends `onDragLeave` once.
// - The drop goes to the view under the point and climbs its parents until one answers true
//   (whether or not they are IDropable); a drop nobody takes is lost. No leave follows a drop.
//
// Points are in the dragged view's coordinates (its parent's) and are converted in place to
// frame coordinates.
//
// The current target is held (one reference) while it is the target, so a target removed from
// its container during a drag is still alive when it hears of the drag again.
//
// Threading: main (editor) thread only.

#include "framework/gui/toolkit/CView.h"
#include "framework/gui/toolkit/IDataPackage.h"

namespace Halvern {

class DropTargetTracker {
public:
    DropTargetTracker() = default;
    virtual ~DropTargetTracker() = default;
    DropTargetTracker(const DropTargetTracker&) = delete;
    DropTargetTracker& operator=(const DropTargetTracker&) = delete;

    void dragMove(zorv::gui::CView* view, zorv::gui::CPoint& point, zorv::gui::IDataPackage* package);
    void drop(zorv::gui::CView* view, zorv::gui::CPoint& point, zorv::gui::IDataPackage* package);

    zorv::gui::CView* findView(zorv::gui::CView* view, zorv::gui::CPoint& point) const;
    zorv::gui::CView* findDropTarget(zorv::gui::CView* view, zorv::gui::CPoint& point) const;
    zorv::gui::CView* getCurrentTarget() const { return currentTarget.get(); }
    // Lets go of the current target without telling it (its owner is going away).
    void forgetTarget() { currentTarget.reset(); }

protected:
    // The view at a frame point, as `findView` looks it up.
    static zorv::gui::CView* viewAt(zorv::gui::CView* view, const zorv::gui::CPoint& framePoint);
    // Offers the drop to `target` and its ancestors until one takes it.
    static void offerDrop(zorv::gui::CView* target, zorv::gui::IDataPackage* package, const zorv::gui::CPoint& point);

    zorv::gui::SharedPointer<zorv::gui::CView> currentTarget;
};

} // namespace Halvern

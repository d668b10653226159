#pragma once
// A drag-source mix-in for views: the concrete view calls `onDragMouseDown`, `onDragMouseMoved`
// and `onDragMouseUp` from its own mouse handlers and answers `getView`, the drag hooks and the
// data package queries (the package is what travels, DropTargetTracker.h).
//
// - A press with the left or right button (alone or with others) is recorded; a move of more
//   than two pixels from it (squared distance above 4) starts the drag: the keyboard hook is
//   registered when wanted (every key of the frame is then swallowed), `startDrag`, and a drag
//   box when `getDragBox` asks for one (added to the frame, following the pointer).
// - Before the threshold, a change of the held buttons sends the frame a mouse-up at the
//   recorded point and starts nothing.
// - During the drag each move goes to the tracker (targets hear enter, move and leave).
// - The release removes the drag box, unregisters the hook, calls `endDrag`, offers the drop to
//   the view under the pointer and its ancestors, and ends with `dragFinished`.
//
// The drag box is held (one reference) while shown, besides the frame's. The package's own
// count starts at 1 (CBaseObject).
//
// Threading: main (editor) thread only.

#include <string>

#include "framework/gui/DragBox.h"
#include "framework/gui/DropTargetTracker.h"
#include "framework/gui/toolkit/CButtonState.h"
#include "framework/gui/toolkit/IDataPackage.h"
#include "framework/gui/toolkit/IKeyboardHook.h"

namespace Halvern {

class IDragable : public zorv::gui::IDataPackage, public zorv::gui::IKeyboardHook, public DropTargetTracker {
public:
    virtual bool isDragButton(const zorv::gui::CButtonState& buttons) const;
    virtual zorv::gui::CMouseEventResult onDragMouseMoved(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons);
    virtual zorv::gui::CMouseEventResult onDragMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons);
    virtual zorv::gui::CMouseEventResult onDragMouseUp(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons);
    virtual void startDrag(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) = 0;
    virtual void endDrag(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) = 0;
    virtual void dragFinished() = 0;
    virtual bool getDragBox(zorv::gui::CRect& rect, std::string& text) = 0;
    virtual zorv::gui::CView* getView() = 0;
    virtual bool usesKeyboardHook() const { return false; }
    virtual bool isDragEnabled() const { return true; }
    // What is dragged, for drop targets that tell kinds apart (a file list, a region, a project
    // sample, ...; the codes belong to those targets). 0: no particular kind.
    virtual int32_t getDragKind() const { return 0; }
    virtual DragBox* createDragBox(const zorv::gui::CRect& rect, const zorv::gui::CPoint& where, const std::string& text);
    virtual zorv::gui::CPoint getDragBoxOffset() const { return {0, 0}; }
    virtual void moveDragBox(DragBox* box, const zorv::gui::CPoint& where);

    int32_t onKeyDown(const VstKeyCode& /*code*/, zorv::gui::CFrame* /*frame*/) override { return 1; }
    int32_t onKeyUp(const VstKeyCode& /*code*/, zorv::gui::CFrame* /*frame*/) override { return 1; }

    bool isDragging() const { return dragging; }
    DragBox* getShownDragBox() const { return dragBox.get(); }

protected:
    bool dragging = false;
    zorv::gui::CPoint mouseDownPoint;
    int32_t mouseDownButtons = 0;
    zorv::gui::SharedPointer<DragBox> dragBox;

private:
    void removeDragBox();
};

} // namespace Halvern

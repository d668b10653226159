#pragma once
// The root of a view tree: owns the window (a JUCE component, FrameComponent, made a child of
// the host's native window by `open`), routes the platform's mouse, wheel and key events to
// the views, keeps the focus view, the modal view, the views under the mouse and the views
// that want idle time, and redraws what was invalidated.
//
// A frame works without a window too (headless): the entry points `onMouseDown` … `onKeyDown`
// take events in frame coordinates, `render` draws the tree on any context, and the invalidated
// area collects in `getInvalidRect`.
//
// Events:
// - A modal view takes every mouse, wheel and key event; the rest of the tree gets none.
// - Drops from the desktop (`platformOnDrop`): see `onDrop`.
// - Presses route as in CViewContainer; the view that answers 1 gets the drag (moves and
//   release) through its containers' mouse-down views. A press during which a pop-up menu or a
//   file dialog ran (ToolkitDriver.h `nestedSessionCount`) ends when the press returns: the
//   menu took its release, so the mouse-down views are cancelled (`onMouseCancel`) and the next
//   press routes afresh, whatever the menu answered.
// - Hover: after each move (not during a drag) the chain of views under the mouse (topmost
//   visible, mouse-enabled child whose mouseable area holds the point and whose `hitTest`
//   agrees, then inside it, and so on) is compared with the previous one: views that left it
//   get `onMouseExited`, innermost first, then the new ones `onMouseEntered`, outermost first.
//   The registered mouse observers (IMouseObserver.h, not owned) hear each of these right after
//   the view, in the order they registered; an observer unregistered during a notification
//   (by another observer, say) is not called any more.
// - Wheel: as CViewContainer, from the frame (or the modal view).
// - Keys: the keyboard hooks first (one answering 1 swallows the key), then the focus view,
//   then its parents outwards up to the frame, until one answers 1; with a modal view the focus
//   counts only inside it (else the modal view gets the key).
// - Focus: `setFocusView` tells the old view `looseFocus`, then the new one `takeFocus`; a
//   removed view (or one inside a removed container) loses the focus, the hover and its idle;
//   a press outside the focus view's rectangle takes the focus from it before the press is
//   routed.
//
// References (CBaseObject.h): the frame is created with one reference for its creator;
// `close` shuts the window, removes every view and drops that reference. The frame holds its
// focus view, modal view, each hovered view and each idle view; every entry point holds the
// frame itself, so a handler may close the frame or remove any view, itself included.
//
// Threading: main (editor) thread only (JUCE's message thread when a window is open).

#include <memory>
#include <vector>

namespace juce {
class Component;
}

#include "framework/gui/toolkit/Animator.h"
#include "framework/gui/toolkit/CViewContainer.h"
#include "framework/gui/toolkit/IDataPackage.h"
#include "framework/gui/toolkit/IKeyboardHook.h"
#include "framework/gui/toolkit/IMouseObserver.h"
#include "framework/gui/toolkit/ToolkitDriver.h"
#include "framework/gui/toolkit/VSTGUIEditorInterface.h"

namespace zorv::gui {

class FrameComponent;

class CFrame : public CViewContainer {
public:
    CFrame(const CRect& size, VSTGUIEditorInterface* editor);
    ~CFrame() override;

    // Opens the frame's window as a child of the native window `systemWindow` (an X11 window
    // id), of the frame's size; false without a display or window.
    bool open(void* systemWindow);
    // Closes the window, removes every view and drops the creator's reference.
    void close();
    bool isWindowOpen() const;
    // The native window of the frame (an X11 window id), or null.
    void* getPlatformWindow() const;
    // The JUCE component of the open window, or null.
    juce::Component* getWindowComponent() const;

    VSTGUIEditorInterface* getEditor() const { return editor; }
    void setEditor(VSTGUIEditorInterface* value) { editor = value; }

    // Resizes the frame (and its window); asks the editor first. True when the frame has that
    // size afterwards.
    bool setSize(CCoord width, CCoord height);

    // Idle time: the idle views' `onIdle`, and, unless dirty views invalidate themselves, the
    // invalidation of dirty views.
    void idle();

    bool setFocusView(CView* view);
    CView* getFocusView() const { return focusView.get(); }
    // Moves the focus to the next view that wants it (visible and mouse-enabled), in tree order
    // after `oldFocus` (from the start when none; backwards with `reverse`; wrapping round),
    // within the modal view when one is set. False when no view wants the focus.
    bool advanceNextFocusView(CView* oldFocus, bool reverse = false);
    // Makes `view` (or none) the modal view, holding it; the caller adds it to the frame (and
    // removes it) itself. A modal view that leaves the frame stops being modal.
    virtual bool setModalView(CView* view);
    CView* getModalView() const { return modalView.get(); }

    // ---- Events in frame coordinates (also what the window calls) ----------------------------
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    // The mouse left the window.
    CMouseEventResult onMouseExited(CPoint& where, const CButtonState& buttons) override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;
    int32_t onKeyDown(VstKeyCode& keyCode) override;
    int32_t onKeyUp(VstKeyCode& keyCode) override;

    // The window's events arrive here first (a subclass may change them, then calls these).
    virtual CMouseEventResult platformOnMouseDown(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult platformOnMouseUp(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult platformOnMouseMoved(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult platformOnMouseExited(CPoint& where, const CButtonState& buttons);
    virtual bool platformOnWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                                 const CButtonState& buttons);
    virtual int32_t platformOnKeyDown(VstKeyCode& keyCode);
    virtual int32_t platformOnKeyUp(VstKeyCode& keyCode);
    // Files dropped on the window from the desktop (a package of file paths, see FrameComponent).
    virtual bool platformOnDrop(IDataPackage* drag, const CPoint& where);

    // A drop at `where` (frame coordinates) goes down the tree: the topmost visible,
    // mouse-enabled child under the point is offered it (`onDrop`, the point in its parent's
    // coordinates); when that one refuses and is a container, its own child under the point is
    // offered it next, and so on down; the first view that takes it ends the walk. So a container
    // that handles drops itself (the front panel) gets them before the views inside it. False
    // when no view took it, and while a modal view is shown (a menu or dialog is open).
    bool onDrop(IDataPackage* drag, const CPoint& where) override;

    // Hover bookkeeping (see above).
    void checkMouseViews(const CPoint& where, const CButtonState& buttons);
    void clearMouseViews(const CPoint& where, const CButtonState& buttons, bool callMouseExit = true);
    std::vector<CView*> getMouseViews() const;
    bool getCurrentMouseLocation(CPoint& where) const;
    CButtonState getCurrentMouseButtons() const { return mouseButtons; }

    // The frame's animator (made on first use; closing the frame ends its animations).
    Animation::Animator* getAnimator();
    // Releases the animator, when there is one, ending every running animation (cancelled); a
    // later `getAnimator` makes a new one.
    void endAnimations();

    // Keyboard hooks (not owned) get every key before the focus view, in the order registered.
    void registerKeyboardHook(IKeyboardHook* hook);
    void unregisterKeyboardHook(IKeyboardHook* hook);

    // Mouse observers (not owned; see the hover notes above). Registering twice keeps one entry.
    void registerMouseObserver(IMouseObserver* observer);
    void unregisterMouseObserver(IMouseObserver* observer);
    size_t getNumMouseObservers() const { return mouseObservers.size(); }

    // The clipboard through the toolkit driver: a package with the clipboard's text as its one
    // item (empty text when the clipboard holds none); setting it takes the first item's text
    // ("" when that is not text).
    SharedPointer<IDataPackage> getClipboard();
    void setClipboard(const IDataPackage* package);

    // The mouse cursor over the frame (readable without a window).
    void setCursor(CCursorType cursor);
    CCursorType getCursor() const { return cursor; }

    // ---- Drawing -----------------------------------------------------------------------------
    // Draws the part `rect` (frame coordinates) of the tree on `context`.
    void render(CDrawContext* context, const CRect& rect);
    void invalidChildRect(const CRect& rect) override;
    void invalidRect(const CRect& rect) override;
    // What was invalidated since the last `clearInvalidRect` (frame coordinates).
    const CRect& getInvalidRect() const { return invalidArea; }
    void clearInvalidRect() { invalidArea = {}; }

    CPoint getContentOrigin() const override { return {}; }
    CPoint& localToFrame(CPoint& point) const override { return point; }
    CPoint& frameToLocal(CPoint& point) const override { return point; }
    bool isTypeOf(const char* name) const override;

    // Called by views (CView.cpp).
    void addIdleView(CView* view);
    void removeIdleView(CView* view);
    // A view (and everything inside it) is leaving the frame.
    void viewWillGo(CView* view);

private:
    static bool isInside(const CView* view, const CView* ancestor);
    void closeWindow();
    std::vector<SharedPointer<CView>> hoverChainAt(const CPoint& where, const CButtonState& buttons) const;
    void invalidateDirtyViews(CView* view);

    VSTGUIEditorInterface* editor;
    std::unique_ptr<FrameComponent> window;
    SharedPointer<CView> focusView;
    SharedPointer<CView> modalView;
    std::vector<SharedPointer<CView>> mouseViews;
    std::vector<SharedPointer<CView>> idleViews;
    CPoint mouseLocation;
    CButtonState mouseButtons;
    bool mouseInside = false;
    CRect invalidArea;
    void tellObservers(CView* view, bool entered);

    std::vector<IKeyboardHook*> keyboardHooks;
    std::vector<IMouseObserver*> mouseObservers;
    SharedPointer<Animation::Animator> animator;
    CCursorType cursor = kCursorDefault;
    bool inIdle = false;
    bool closed = false;
};

} // namespace zorv::gui

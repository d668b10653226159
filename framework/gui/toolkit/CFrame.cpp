/*
 * Carries the platform's events down the view tree and collects the redraw requests that come back
 * up. Mouse, wheel and key events enter through the platform methods and reach a view by way of
 * the modal view, the mouse-down view or the focus view, whichever applies. The hover chain,
 * focus, modal view and idle list share one rule: a view that leaves the tree is dropped from all
 * of them in viewWillGo. Handlers may change any of this state during a call, so the methods work
 * on held references or copies. Once close has run, the frame opens no window and makes no
 * animator.
 */
#include "framework/gui/toolkit/CFrame.h"

#include <algorithm>
#include <cstring>

#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/FrameComponent.h"

namespace zorv::gui {

// Only the size of the rectangle is kept: (10, 20, 110, 70) gives a frame of (0, 0, 100, 50). With
// its origin at zero, the frame's local and frame coordinates are the same.
CFrame::CFrame(const CRect& rect, VSTGUIEditorInterface* editor)
    : CViewContainer(CRect(0.0, 0.0, rect.getWidth(), rect.getHeight())), editor(editor) {
    setFrame(this);
}

// This also serves a frame released without close; after close there is no window left and
// closeWindow returns at once.
CFrame::~CFrame() {
    closeWindow();
    mouseViews.clear();
    idleViews.clear();
    focusView.reset();
    modalView.reset();
}

bool CFrame::open(void* systemWindow) {
    // A frame opens at most one window at a time, and none after close.
    if (closed || systemWindow == nullptr || window != nullptr)
        return false;
    window = FrameComponent::create(*this, systemWindow);
    return window != nullptr;
}

void CFrame::close() {
    if (closed)
        return;
    // Set before anything is torn down, so a handler that calls close again returns at once and
    // the creator's reference is dropped only once.
    closed = true;
    // Keeps the frame alive to the end of this method, since forget may drop the last other
    // reference.
    SharedPointer<CView> self(this);
    closeWindow();
    endAnimations();
    mouseViews.clear();
    // Done before removeAll, so the focus view hears looseFocus while the tree is still whole.
    setFocusView(nullptr);
    modalView.reset();
    clearMouseDownView();
    removeAll(true);
    idleViews.clear();
    keyboardHooks.clear();
    forget();
}

void CFrame::closeWindow() {
    if (window == nullptr)
        return;
    window->detach();
    // Deleting the component here would destroy an object whose own method is still running.
    // Releasing it into the callback empties `window` at once, so the frame counts as closed while
    // the component lives a little longer. The shared pointer is there because callAsync needs a
    // copyable function.
    if (window->isDispatching()) {
        // Closed from inside one of the window's own events: the window goes once JUCE is done
        // with that event.
        juce::MessageManager::callAsync([w = std::shared_ptr<FrameComponent>(window.release())] {});
        return;
    }
    window.reset();
}

bool CFrame::isWindowOpen() const {
    return window != nullptr;
}

void* CFrame::getPlatformWindow() const {
    return window != nullptr ? window->getNativeWindow() : nullptr;
}

juce::Component* CFrame::getWindowComponent() const {
    return window.get();
}

bool CFrame::setSize(CCoord width, CCoord height) {
    const CRect newSize(0.0, 0.0, width, height);
    // An unchanged size succeeds without asking the editor.
    if (newSize == size)
        return true;
    // A refusal by the editor comes before any change, so frame and window keep their old size.
    if (editor != nullptr && !editor->beforeSizeChange(newSize, size))
        return false;
    // The frame changes first: the window follows its size, and invalidRect cuts areas to it, so
    // the redraw below covers the new area.
    CViewContainer::setViewSize(newSize, true);
    if (window != nullptr)
        window->followFrameSize();
    invalid();
    return true;
}

void CFrame::idle() {
    if (inIdle || closed)
        return;
    // Stops a nested call, such as an onIdle handler that ends up in idle again, from running the
    // views a second time.
    inIdle = true;
    SharedPointer<CView> self(this);
    // The copy holds every view for the whole pass, and the lookup below skips those an earlier
    // handler took off the list. A view added during the pass gets its first onIdle in the next
    // one.
    const auto views = idleViews;
    for (const auto& view : views)
        if (std::find(idleViews.begin(), idleViews.end(), view.get()) != idleViews.end())
            view->onIdle();
    if (!CView::getInvalidateOnDirty())
        invalidateDirtyViews(this);
    inIdle = false;
}

// A hidden view ends the descent, so neither it nor its children are invalidated.
void CFrame::invalidateDirtyViews(CView* view) {
    if (!view->isVisible())
        return;
    // A dirty view invalidates its own area and its children are not visited. The frame is
    // excepted, so that its children are still looked at one by one even when it is dirty itself.
    if (view->isDirty() && view != this) {
        view->invalid();
        return;
    }
    if (auto* container = dynamic_cast<CViewContainer*>(view))
        for (int32_t i = 0; i < container->getNbViews(); ++i)
            invalidateDirtyViews(container->getView(i));
}

// Follows the parent links upwards. A view counts as inside itself, and a null view is inside
// nothing.
bool CFrame::isInside(const CView* view, const CView* ancestor) {
    for (const CView* v = view; v != nullptr; v = v->getParentView())
        if (v == ancestor)
            return true;
    return false;
}

bool CFrame::setFocusView(CView* view) {
    if (view == focusView.get())
        return true;
    // A view must already be in this frame to take the focus.
    if (view != nullptr && view->getFrame() != this)
        return false;
    SharedPointer<CView> old = std::move(focusView);
    // The new view is in place before the old one is told, so getFocusView answers the new one
    // during looseFocus.
    focusView = SharedPointer<CView>(view);
    if (old)
        old->looseFocus();
    // looseFocus may have moved the focus again; in that case the view asked for here is no longer
    // current and must not be told it has the focus.
    if (focusView && focusView.get() == view)
        view->takeFocus();
    return true;
}

namespace {

// Lists a container before its children, which gives the tree order used for stepping. A hidden or
// mouse-disabled container leaves out everything inside it.
void collectFocusable(CView* view, std::vector<CView*>& out) {
    if (!view->isVisible() || !view->getMouseEnabled())
        return;
    if (view->wantsFocus())
        out.push_back(view);
    if (auto* container = dynamic_cast<CViewContainer*>(view))
        for (int32_t i = 0; i < container->getNbViews(); ++i)
            collectFocusable(container->getView(i), out);
}

} // namespace

bool CFrame::advanceNextFocusView(CView* oldFocus, bool reverse) {
    std::vector<CView*> candidates;
    // The modal view itself can be a candidate; the frame is not.
    if (modalView) {
        collectFocusable(modalView.get(), candidates);
    } else {
        for (int32_t i = 0; i < getNbViews(); ++i)
            collectFocusable(getView(i), candidates);
    }
    if (candidates.empty())
        return false;
    // With candidates A, B, C, going forward from C gives A and going backwards from A gives C. An
    // `oldFocus` that is null or no longer a candidate starts at the first one, or at the last in
    // reverse.
    const auto at = std::find(candidates.begin(), candidates.end(), oldFocus);
    CView* next = nullptr;
    if (at == candidates.end())
        next = reverse ? candidates.back() : candidates.front();
    else if (reverse)
        next = at == candidates.begin() ? candidates.back() : *(at - 1);
    else
        next = at + 1 == candidates.end() ? candidates.front() : *(at + 1);
    return setFocusView(next);
}

// Neither view is told and the focus stays where it is; the key methods compare focus and modal
// view afresh for each key.
bool CFrame::setModalView(CView* view) {
    if (view == modalView.get())
        return true;
    modalView = SharedPointer<CView>(view);
    return true;
}

CMouseEventResult CFrame::onMouseDown(CPoint& where, const CButtonState& buttons) {
    SharedPointer<CView> self(this);
    mouseLocation = where;
    mouseButtons = buttons;
    // A second button pressed during a drag is swallowed, so the view that holds the drag stays
    // the only one.
    if (getMouseDownView() != nullptr)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // A press outside the focus view takes the focus from it (a text field closes).
    if (focusView) {
        // frameToLocal changes the point it is given, and `where` is still needed in frame
        // coordinates for the routing below.
        CPoint inFocusParent = where;
        focusView->frameToLocal(inFocusParent);
        if (!focusView->getViewSize().pointInside(inFocusParent))
            setFocusView(nullptr);
    }
    // The count is compared before and after because a session that ran inside the press is
    // already over when the press returns.
    const uint64_t sessionsBefore = nestedSessionCount();
    const CMouseEventResult result =
        modalView ? routeMouseDown({modalView}, where, buttons) : CViewContainer::onMouseDown(where, buttons);
    if (nestedSessionCount() != sessionsBefore && !closed) {
        // A menu or dialog ran inside the press and took the rest of it: the release went to its
        // window. Holding the press for a release that never comes would swallow the next press.
        onMouseCancel();
        mouseButtons = 0;
        checkMouseViews(where, 0);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    return result;
}

CMouseEventResult CFrame::onMouseUp(CPoint& where, const CButtonState& buttons) {
    SharedPointer<CView> self(this);
    mouseLocation = where;
    const CMouseEventResult result = CViewContainer::onMouseUp(where, buttons);
    // Cleared whatever `buttons` holds: a release leaves no button recorded as down.
    mouseButtons = 0;
    // Moves during a drag leave the hover chain alone, so it is brought up to date here. After a
    // press on A, a drag to B and a release, A gets its exit and B its entry only now.
    if (!closed)
        checkMouseViews(where, 0);
    return result;
}

CMouseEventResult CFrame::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    SharedPointer<CView> self(this);
    mouseLocation = where;
    mouseButtons = buttons;
    mouseInside = true;
    // During a drag the view that took the press gets the moves, even when the mouse is over
    // another view.
    if (getMouseDownView() != nullptr)
        return CViewContainer::onMouseMoved(where, buttons);
    checkMouseViews(where, buttons);
    return kMouseEventHandled;
}

CMouseEventResult CFrame::onMouseExited(CPoint& where, const CButtonState& buttons) {
    SharedPointer<CView> self(this);
    mouseInside = false;
    // Only the hover ends here; the mouse-down view is not cleared, so a drag can go on outside
    // the window.
    clearMouseViews(where, buttons, true);
    return kMouseEventHandled;
}

bool CFrame::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                     const CButtonState& buttons) {
    SharedPointer<CView> self(this);
    mouseLocation = where;
    if (modalView) {
        // Held apart from the member, because the handler may end the modal state and so drop the
        // frame's reference.
        SharedPointer<CView> modal = modalView;
        if (!modal->isVisible() || !modal->getViewSize().pointInside(where))
            return false;
        return modal->onWheel(where, axis, distance, buttons);
    }
    return CViewContainer::onWheel(where, axis, distance, buttons);
}

int32_t CFrame::onKeyDown(VstKeyCode& keyCode) {
    SharedPointer<CView> self(this);
    // The loop runs over a copy, so a hook registered while this key is handled first hears the
    // next one.
    for (IKeyboardHook* hook : std::vector<IKeyboardHook*>(keyboardHooks))
        if (hook->onKeyDown(keyCode, this) == 1)
            return 1;
    CView* start = focusView.get();
    CView* stop = nullptr;  // the last view asked (excluded when null: up to the frame itself)
    // With a modal view the walk starts at the focus only if that lies inside it, otherwise at the
    // modal view, and in both cases ends there. Without one and without a focus view there is
    // nothing to ask and the result is -1.
    if (modalView) {
        stop = modalView.get();
        if (start == nullptr || !isInside(start, stop))
            start = stop;
    }
    // Each view is held while its handler runs, since its parent is read from it afterwards.
    for (SharedPointer<CView> view(start); view; view = SharedPointer<CView>(view->getParentView())) {
        // The frame answers -1 for itself; calling its onKeyDown here would start the whole walk
        // again. Any answer other than -1 ends the walk.
        const int32_t result = view.get() == this ? -1 : view->onKeyDown(keyCode);
        if (result != -1)
            return result;
        if (view.get() == stop)
            break;
    }
    return -1;
}

// The route is worked out anew, not remembered from the key press: if the press moved the focus,
// the release goes to the new focus view.
int32_t CFrame::onKeyUp(VstKeyCode& keyCode) {
    SharedPointer<CView> self(this);
    for (IKeyboardHook* hook : std::vector<IKeyboardHook*>(keyboardHooks))
        if (hook->onKeyUp(keyCode, this) == 1)
            return 1;
    CView* start = focusView.get();
    CView* stop = nullptr;
    if (modalView) {
        stop = modalView.get();
        if (start == nullptr || !isInside(start, stop))
            start = stop;
    }
    for (SharedPointer<CView> view(start); view; view = SharedPointer<CView>(view->getParentView())) {
        const int32_t result = view.get() == this ? -1 : view->onKeyUp(keyCode);
        if (result != -1)
            return result;
        if (view.get() == stop)
            break;
    }
    return -1;
}

// This and the platform methods below pass the event on unchanged. Calling onMouseDown directly
// bypasses whatever a subclass does in its platform override.
CMouseEventResult CFrame::platformOnMouseDown(CPoint& where, const CButtonState& buttons) {
    return onMouseDown(where, buttons);
}

CMouseEventResult CFrame::platformOnMouseUp(CPoint& where, const CButtonState& buttons) {
    return onMouseUp(where, buttons);
}

CMouseEventResult CFrame::platformOnMouseMoved(CPoint& where, const CButtonState& buttons) {
    return onMouseMoved(where, buttons);
}

CMouseEventResult CFrame::platformOnMouseExited(CPoint& where, const CButtonState& buttons) {
    return onMouseExited(where, buttons);
}

bool CFrame::platformOnWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                             const CButtonState& buttons) {
    return onWheel(where, axis, distance, buttons);
}

int32_t CFrame::platformOnKeyDown(VstKeyCode& keyCode) {
    return onKeyDown(keyCode);
}

int32_t CFrame::platformOnKeyUp(VstKeyCode& keyCode) {
    return onKeyUp(keyCode);
}

bool CFrame::platformOnDrop(IDataPackage* drag, const CPoint& where) {
    return onDrop(drag, where);
}

bool CFrame::onDrop(IDataPackage* drag, const CPoint& where) {
    if (closed || drag == nullptr || modalView)
        return false;
    SharedPointer<CView> frameHeld(this);
    // Holds the container being searched. It moves down with the walk and lets go of the frame at
    // the first step, which is why the frame has a holder of its own.
    SharedPointer<CView> containerHeld(this);
    CViewContainer* container = this;
    CPoint point = where;
    for (;;) {
        SharedPointer<CView> child(container->getViewAt(point, false, true));
        if (!child)
            return false;
        if (child->onDrop(drag, point))
            return true;
        auto* inner = dynamic_cast<CViewContainer*>(child.get());
        // A view that left the tree while refusing ends the walk.
        if (inner == nullptr || inner->getParentView() != container)
            return false;
        // Brings the point into the coordinates of the inner container's children: (50, 40) with a
        // content origin of (30, 10) becomes (20, 30).
        point = point - inner->getContentOrigin();
        container = inner;
        containerHeld = child;
    }
}

// Builds the chain outermost first, with `p` kept in the coordinates of the container being
// searched.
std::vector<SharedPointer<CView>> CFrame::hoverChainAt(const CPoint& where, const CButtonState& buttons) const {
    std::vector<SharedPointer<CView>> chain;
    const auto eligible = [&](CView* view, const CPoint& p) {
        return view->isVisible() && view->getMouseEnabled() && view->getMouseableArea().pointInside(p) &&
               view->hitTest(p, buttons);
    };
    CPoint p = where;
    const CViewContainer* container = this;
    // A point outside the modal view gives an empty chain, so nothing behind it is hovered. The
    // point is tested in frame coordinates, which presumes the modal view is a direct child of the
    // frame.
    if (modalView) {
        if (!eligible(modalView.get(), p))
            return chain;
        chain.push_back(modalView);
        container = dynamic_cast<CViewContainer*>(modalView.get());
        if (container != nullptr)
            p = p - container->getContentOrigin();
    }
    while (container != nullptr) {
        CView* next = nullptr;
        // Later children lie on top, so the search runs backwards and the first match wins. Views
        // beneath it are not tried, even if nothing inside the match is eligible.
        for (int32_t i = container->getNbViews() - 1; i >= 0; --i) {
            CView* child = container->getView(i);
            if (eligible(child, p)) {
                next = child;
                break;
            }
        }
        if (next == nullptr)
            break;
        chain.emplace_back(next);
        container = dynamic_cast<CViewContainer*>(next);
        if (container != nullptr)
            p = p - container->getContentOrigin();
    }
    return chain;
}

void CFrame::checkMouseViews(const CPoint& where, const CButtonState& buttons) {
    SharedPointer<CView> self(this);
    const auto chain = hoverChainAt(where, buttons);
    const auto old = mouseViews;
    // Stored before any handler runs, so a handler that asks for the mouse views, or triggers
    // another check, starts from the new chain.
    mouseViews = chain;
    const auto contains = [](const std::vector<SharedPointer<CView>>& list, const CView* view) {
        return std::any_of(list.begin(), list.end(), [view](const SharedPointer<CView>& v) { return v.get() == view; });
    };
    // Going from A, B, C to A, D: C and then B get their exit, D its entry, and A hears nothing.
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        if (contains(chain, it->get()))
            continue;
        CPoint p = where;
        (*it)->frameToLocal(p);
        (*it)->onMouseExited(p, buttons);
        tellObservers(it->get(), false);
    }
    for (const auto& view : chain) {
        // An exit handler may have taken this view out of the frame; it then gets no entry.
        if (contains(old, view.get()) || view->getFrame() != this)
            continue;
        CPoint p = where;
        view->frameToLocal(p);
        view->onMouseEntered(p, buttons);
        tellObservers(view.get(), true);
    }
}

void CFrame::clearMouseViews(const CPoint& where, const CButtonState& buttons, bool callMouseExit) {
    SharedPointer<CView> self(this);
    const auto old = std::move(mouseViews);
    mouseViews.clear();
    // Without `callMouseExit` the views are forgotten silently, and the observers are not told
    // either.
    if (!callMouseExit)
        return;
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        CPoint p = where;
        (*it)->frameToLocal(p);
        (*it)->onMouseExited(p, buttons);
        tellObservers(it->get(), false);
    }
}

void CFrame::registerMouseObserver(IMouseObserver* observer) {
    if (observer != nullptr && std::find(mouseObservers.begin(), mouseObservers.end(), observer) == mouseObservers.end())
        mouseObservers.push_back(observer);
}

void CFrame::unregisterMouseObserver(IMouseObserver* observer) {
    mouseObservers.erase(std::remove(mouseObservers.begin(), mouseObservers.end(), observer), mouseObservers.end());
}

void CFrame::tellObservers(CView* view, bool entered) {
    // An observer registered during the notification is not in the copy and hears only later ones.
    const std::vector<IMouseObserver*> observers = mouseObservers;
    for (IMouseObserver* observer : observers) {
        // One of them may have unregistered (or deleted) another.
        if (std::find(mouseObservers.begin(), mouseObservers.end(), observer) == mouseObservers.end())
            continue;
        if (entered)
            observer->onMouseEntered(view, this);
        else
            observer->onMouseExited(view, this);
    }
}

std::vector<CView*> CFrame::getMouseViews() const {
    std::vector<CView*> views;
    for (const auto& v : mouseViews)
        views.push_back(v.get());
    return views;
}

// `where` gets the last known point in either case. The result is false until the first move and
// again after the mouse has left.
bool CFrame::getCurrentMouseLocation(CPoint& where) const {
    where = mouseLocation;
    return mouseInside;
}

void CFrame::render(CDrawContext* context, const CRect& rect) {
    if (context == nullptr)
        return;
    SharedPointer<CView> self(this);
    // setClipRect replaces the clip instead of narrowing it, so the caller's state is saved here
    // and put back after drawing.
    context->saveGlobalState();
    CRect clip = rect;
    clip.bound(size);
    context->setClipRect(clip);
    drawRect(context, clip);
    context->restoreGlobalState();
}

void CFrame::invalidChildRect(const CRect& rect) {
    invalidRect(rect);
}

void CFrame::invalidRect(const CRect& rect) {
    CRect r = rect;
    r.bound(size);
    // Areas wholly outside the frame cause no redraw.
    if (r.isEmpty())
        return;
    // The collected area is a single rectangle: (0, 0, 10, 10) and (90, 90, 100, 100) together
    // give (0, 0, 100, 100). The window is passed just the new part.
    invalidArea.unite(r);
    if (window != nullptr)
        window->invalidRect(r);
}

void CFrame::endAnimations() {
    if (!animator)
        return;
    // Taken out of the member first, so code run by the cancelled animations finds no animator
    // that is about to go.
    SharedPointer<Animation::Animator> ending = std::move(animator);
    ending->removeAll();
}

Animation::Animator* CFrame::getAnimator() {
    // After close the result is null, so callers must check it.
    if (!animator && !closed)
        animator = makeOwned<Animation::Animator>();
    return animator.get();
}

void CFrame::registerKeyboardHook(IKeyboardHook* hook) {
    if (hook != nullptr && std::find(keyboardHooks.begin(), keyboardHooks.end(), hook) == keyboardHooks.end())
        keyboardHooks.push_back(hook);
}

void CFrame::unregisterKeyboardHook(IKeyboardHook* hook) {
    keyboardHooks.erase(std::remove(keyboardHooks.begin(), keyboardHooks.end(), hook), keyboardHooks.end());
}

SharedPointer<IDataPackage> CFrame::getClipboard() {
    auto package = makeOwned<DataPackage>();
    package->addText(toolkitDriver().getClipboardText());
    return package;
}

void CFrame::setClipboard(const IDataPackage* package) {
    toolkitDriver().setClipboardText(firstText(package));
}

void CFrame::setCursor(CCursorType value) {
    cursor = value;
    toolkitDriver().setCursor(this, value);
}

bool CFrame::isTypeOf(const char* name) const {
    return std::strcmp(name, "CFrame") == 0 || CViewContainer::isTypeOf(name);
}

void CFrame::addIdleView(CView* view) {
    // A view is listed once however often it is added, so one removeIdleView is enough.
    if (std::find(idleViews.begin(), idleViews.end(), view) == idleViews.end())
        idleViews.emplace_back(view);
}

void CFrame::removeIdleView(CView* view) {
    auto it = std::find(idleViews.begin(), idleViews.end(), view);
    if (it != idleViews.end())
        idleViews.erase(it);
}

void CFrame::viewWillGo(CView* view) {
    if (view == this)
        return;
    // Covers a focus view deeper inside the leaving one, and goes through setFocusView so that it
    // still hears looseFocus.
    if (focusView && isInside(focusView.get(), view))
        setFocusView(nullptr);
    if (modalView && isInside(modalView.get(), view))
        modalView.reset();
    // These views leave the hover chain without onMouseExited, and the observers are not told.
    mouseViews.erase(std::remove_if(mouseViews.begin(), mouseViews.end(),
                                    [view](const SharedPointer<CView>& v) { return isInside(v.get(), view); }),
                     mouseViews.end());
    idleViews.erase(std::remove_if(idleViews.begin(), idleViews.end(),
                                   [view](const SharedPointer<CView>& v) { return isInside(v.get(), view); }),
                    idleViews.end());
    if (animator) {
        // Held for the call, because endAnimations called during it would drop the frame's own
        // reference.
        SharedPointer<Animation::Animator> hold = animator;
        hold->removeAnimationsForView(view);  // views inside a container come here one by one
    }
}

} // namespace zorv::gui

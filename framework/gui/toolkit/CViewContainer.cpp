/*
 * Keeps an ordered list of child views and passes drawing, mouse events, size changes and
 * invalidations between them and its own parent. The list runs from bottom to top: drawing goes
 * forwards, hit searches go backwards. Points and update rectangles lose the content origin on the
 * way down to the children, and invalidated rectangles gain it on the way up. A child that handles
 * a press is kept in `mouseDownView` and gets the moves and the release that follow. Handlers may
 * change the tree, so event routing works on a list of held references.
 */
#include "framework/gui/toolkit/CViewContainer.h"

#include <algorithm>
#include <cstring>

#include "framework/gui/toolkit/CDrawContext.h"

namespace zorv::gui {

CViewContainer::CViewContainer(const CRect& size) : CView(size) {}

CViewContainer::~CViewContainer() {
    mouseDownView.reset();
    // The children go without the container telling the frame: a container is destroyed only
    // once it is out of any frame. They leave the list first, so a child whose destruction
    // removes a sibling (an open text field of its own) finds nothing left to remove here.
    std::vector<CView*> leaving;
    leaving.swap(children);
    for (CView* child : leaving) {
        // A child that someone else still references outlives this container, so its links are
        // cleared before the list's reference is given up.
        child->setParentView(nullptr);
        child->setFrame(nullptr);
        child->forget();
    }
}

// Takes over the caller's reference without adding one; the destructor or `removeView` gives it up
// later. When it returns false, the reference stays with the caller. A position past the end
// appends.
bool CViewContainer::insertView(CView* view, size_t at) {
    if (view == nullptr || view->isAttached() || view == this)
        return false;
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(std::min(at, children.size())), view);
    view->attached(this);
    view->invalid();
    return true;
}

bool CViewContainer::addView(CView* view) {
    return insertView(view, children.size());
}

// The new view lands directly beneath `before`: if that is at index 1, the view takes index 1 and
// `before` moves to 2. When `before` is null or not a child, the search yields the end and the
// view goes on top.
bool CViewContainer::addView(CView* view, CView* before) {
    auto it = std::find(children.begin(), children.end(), before);
    return insertView(view, static_cast<size_t>(it - children.begin()));
}

bool CViewContainer::addView(CView* view, const CRect& area, bool enabled) {
    if (!addView(view))
        return false;
    view->setMouseableArea(area);
    view->setMouseEnabled(enabled);
    return true;
}

// With `release` the list's reference is dropped; without it that reference passes back to the
// caller, who can add the view again.
bool CViewContainer::removeView(CView* view, bool release) {
    auto it = std::find(children.begin(), children.end(), view);
    if (it == children.end())
        return false;
    // Keeps the view usable through the steps below, even if `removed` or `forget` gives up the
    // last other reference.
    SharedPointer<CView> hold(view);
    // Needs the parent link, which `removed` clears, so it has to come first.
    view->invalid();
    children.erase(it);
    if (mouseDownView == view)
        mouseDownView.reset();
    view->removed(this);
    if (release)
        view->forget();
    return true;
}

bool CViewContainer::removeAll(bool release) {
    // The list is read afresh on each pass, so a removal that takes siblings along does not upset
    // the loop.
    while (!children.empty())
        removeView(children.back(), release);
    return true;
}

bool CViewContainer::isChild(const CView* view, bool deep) const {
    for (CView* child : children) {
        if (child == view)
            return true;
        if (deep)
            if (auto* container = dynamic_cast<CViewContainer*>(child); container != nullptr && container->isChild(view, true))
                return true;
    }
    return false;
}

CView* CViewContainer::getView(int32_t index) const {
    return index >= 0 && index < getNbViews() ? children[static_cast<size_t>(index)] : nullptr;
}

// `where` is in content coordinates, and the test uses the view size, not the mouseable area. The
// topmost match decides: views beneath it are not tried, even if a deep search finds nothing
// inside it.
CView* CViewContainer::getViewAt(const CPoint& where, bool deep, bool mouseEnabledOnly) const {
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CView* child = *it;
        if (!child->isVisible() || (mouseEnabledOnly && !child->getMouseEnabled()))
            continue;
        if (!child->getViewSize().pointInside(where))
            continue;
        if (deep) {
            if (auto* container = dynamic_cast<CViewContainer*>(child)) {
                // For a nested container with content origin (30, 10), the point (50, 40) becomes
                // (20, 30). If no view inside is hit, the container itself is the answer.
                const CPoint inner = where - container->getContentOrigin();
                CView* found = container->getViewAt(inner, true, mouseEnabledOnly);
                return found != nullptr ? found : container;
            }
        }
        return child;
    }
    return nullptr;
}

bool CViewContainer::sizeToFit() {
    CRect bounds;
    bool any = false;
    for (CView* child : children) {
        if (!child->isVisible())
            continue;
        const CRect& r = child->getViewSize();
        // The first visible child sets the bounds outright; merging it with the default rectangle
        // could stretch them.
        bounds = any ? CRect(std::min(bounds.left, r.left), std::min(bounds.top, r.top), std::max(bounds.right, r.right),
                             std::max(bounds.bottom, r.bottom))
                     : r;
        any = true;
    }
    if (!any)
        return false;
    CRect fitted = size;
    // Repeats the left and top margins on the right and bottom: children spanning 10 to 110 across
    // and 5 to 55 down give a width of 120 and a height of 60.
    fitted.right = fitted.left + bounds.right + bounds.left;
    fitted.bottom = fitted.top + bounds.bottom + bounds.top;
    setViewSize(fitted);
    // Replaces a mouseable area that was set apart, which `setViewSize` alone would leave as it
    // was.
    setMouseableArea(fitted);
    return true;
}

void CViewContainer::setBackgroundColor(const CColor& color) {
    if (backgroundColor == color)
        return;
    backgroundColor = color;
    setDirty(true);
}

void CViewContainer::invalidChildRect(const CRect& rect) {
    CRect inParent = rect;
    // Shifts the child's rectangle into this container's parent coordinates, then cuts it to the
    // view size. With an origin of 80 and a right edge at 100, a span of 0 to 50 becomes 80 to 130
    // and then 80 to 100. An empty rest stops here.
    inParent.offset(getContentOrigin());
    inParent.bound(size);
    if (!inParent.isEmpty())
        invalidRect(inParent);
}

void CViewContainer::setViewSize(const CRect& rect, bool invalid) {
    // A copy, because the base call overwrites `size` and the children move by the difference.
    const CRect old = size;
    if (rect == old)
        return;
    CView::setViewSize(rect, invalid);
    if (!autosizing)
        return;
    const CCoord dw = rect.getWidth() - old.getWidth(), dh = rect.getHeight() - old.getHeight();
    if (dw == 0.0 && dh == 0.0)
        return;
    // Each resized child notifies this container, so the loop runs over held references, not over
    // the live list.
    for (const auto& child : topmostFirst()) {
        const int32_t flags = child->getAutosizeFlags();
        CRect r = child->getViewSize();
        CRect area = child->getMouseableArea();
        const bool followsArea = area == r;
        // When the width grows by 20, a child from 70 to 90 moves to 90 to 110 with the right flag
        // alone, and stretches to 70 to 110 with left and right.
        const auto follow = [](CRect& target, int32_t f, CCoord w, CCoord h) {
            if (f & kAutosizeRight) {
                target.right += w;
                if (!(f & kAutosizeLeft))
                    target.left += w;
            }
            if (f & kAutosizeBottom) {
                target.bottom += h;
                if (!(f & kAutosizeTop))
                    target.top += h;
            }
        };
        follow(r, flags, dw, dh);
        if (r == child->getViewSize())
            continue;
        child->setViewSize(r, invalid);
        // An area equal to the view size has already been moved by the child's `setViewSize`; one
        // set apart follows here by the same flags.
        if (!followsArea) {
            follow(area, flags, dw, dh);
            child->setMouseableArea(area);
        }
    }
}

// Adds this container's origin, then those of its ancestors: with origins (5, 5) here and (10, 20)
// in the parent, (1, 1) becomes (6, 6) and then (16, 26). `frameToLocal` undoes this from the
// outermost inwards.
CPoint& CViewContainer::localToFrame(CPoint& point) const {
    point.offset(getContentOrigin());
    return CView::localToFrame(point);
}

CPoint& CViewContainer::frameToLocal(CPoint& point) const {
    CView::frameToLocal(point);
    return point.offsetInverse(getContentOrigin());
}

bool CViewContainer::attached(CView* parentView) {
    // This container's own frame must be set first, since each child reads it from its parent.
    // Children added before the container had a frame receive theirs here.
    CView::attached(parentView);
    for (const auto& child : topmostFirst())
        child->attached(this);
    return true;
}

bool CViewContainer::removed(CView* parentView) {
    mouseDownView.reset();
    CView::removed(parentView);
    for (const auto& child : topmostFirst()) {
        child->removed(this);
        // The child's `removed` clears its parent link, yet it is still in this list. Restoring
        // the link keeps it from being inserted elsewhere and leaves only the frame unset.
        child->setParentView(this);
    }
    return true;
}

bool CViewContainer::isTypeOf(const char* name) const {
    return std::strcmp(name, "CViewContainer") == 0 || CView::isTypeOf(name);
}

void CViewContainer::draw(CDrawContext* context) {
    drawRect(context, size);
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect) {
    if (context == nullptr)
        return;
    CRect visible = updateRect;
    visible.bound(size);
    if (visible.isEmpty())
        return;
    const CPoint origin = getContentOrigin();
    // From here on drawing uses content coordinates, so the update rectangle is shifted the other
    // way to match.
    CDrawContext::Transform transform(*context, CGraphicsTransform::translation(origin.x, origin.y));
    CRect local = visible;
    local.offsetInverse(origin);
    CRect outerClip;
    context->getClipRect(outerClip);
    CRect clip = local;
    clip.bound(outerClip);
    // Leaves before anything is drawn, so a dirty mark stays set.
    if (clip.isEmpty())
        return;
    context->saveGlobalState();
    context->setClipRect(clip);
    drawBackgroundRect(context, clip);
    // Later children paint over earlier ones. Each gets its own clip within a saved state, so
    // neither its clip nor its drawing settings reach the next.
    for (CView* raw : std::vector<CView*>(children)) {
        SharedPointer<CView> child(raw);
        if (!child->isVisible())
            continue;
        CRect childClip = child->getViewSize();
        childClip.bound(clip);
        if (childClip.isEmpty())
            continue;
        context->saveGlobalState();
        context->setClipRect(childClip);
        child->drawRect(context, childClip);
        context->restoreGlobalState();
        // Clears the mark even if the child's own drawing left it set; children skipped above keep
        // theirs.
        child->setDirty(false);
    }
    context->restoreGlobalState();
    setDirty(false);
}

void CViewContainer::drawBackgroundRect(CDrawContext* context, const CRect& updateRect) {
    const CRect local(0.0, 0.0, size.getWidth(), size.getHeight());
    const CColor color = getBackgroundColor();
    // The fill is left out only for a fully opaque colour in a container marked transparent.
    if (color.alpha != 255 || !isTransparent()) {
        context->setFillColor(color);
        context->setDrawMode(kAliasing);
        context->drawRect(local, kDrawFilled);
    }
    CBitmap* bitmap = !getMouseEnabled() && getDisabledBackground() ? getDisabledBackground() : getBackground();
    if (bitmap != nullptr)
        bitmap->draw(context, local, backgroundOffset, getAlphaValue());
}

// Copies the children from top to bottom with a reference to each, so callers can run handlers
// that remove views or alter the list.
std::vector<SharedPointer<CView>> CViewContainer::topmostFirst() const {
    std::vector<SharedPointer<CView>> held;
    held.reserve(children.size());
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        held.emplace_back(*it);
    return held;
}

CMouseEventResult CViewContainer::routeMouseDown(const std::vector<SharedPointer<CView>>& candidates,
                                                 const CPoint& where, const CButtonState& buttons) {
    for (const auto& child : candidates) {
        // Both this area check and `hitTest` must pass, so an override of `hitTest` can narrow the
        // area but not widen it.
        if (!child->isVisible() || !child->getMouseEnabled() || !child->getMouseableArea().pointInside(where))
            continue;
        if (!child->hitTest(where, buttons))
            continue;
        // Each child gets a fresh copy, as a handler may alter the point it is given.
        CPoint p = where;
        const CMouseEventResult result = child->onMouseDown(p, buttons);
        if (result == kMouseEventHandled) {
            // The press may have removed the child; it is remembered only while it still belongs
            // here, otherwise later moves would go to a view outside the tree.
            if (child->getParentView() == this)
                mouseDownView = child;
            return result;
        }
        // The press is used up, but no child is kept for moves or the release. Other results let
        // the next child beneath try.
        if (result == kMouseDownEventHandledButDontNeedMovedOrUpEvents)
            return result;
    }
    return kMouseEventNotHandled;
}

CMouseEventResult CViewContainer::onMouseDown(CPoint& where, const CButtonState& buttons) {
    // A handler may remove this container, and the reference keeps it alive until routing has
    // finished.
    SharedPointer<CView> self(this);
    return routeMouseDown(topmostFirst(), where - getContentOrigin(), buttons);
}

CMouseEventResult CViewContainer::onMouseUp(CPoint& where, const CButtonState& buttons) {
    if (!mouseDownView)
        return kMouseEventNotHandled;
    SharedPointer<CView> self(this);
    // The drag ends with the release, so the child is moved out of the member before its handler
    // runs.
    SharedPointer<CView> view = std::move(mouseDownView);
    CPoint p = where - getContentOrigin();
    return view->onMouseUp(p, buttons);
}

CMouseEventResult CViewContainer::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!mouseDownView)
        return kMouseEventNotHandled;
    SharedPointer<CView> self(this);
    // The extra reference keeps the child alive if its handler removes it. No position check is
    // made, so a drag continues outside the child's area.
    SharedPointer<CView> view = mouseDownView;
    CPoint p = where - getContentOrigin();
    return view->onMouseMoved(p, buttons);
}

CMouseEventResult CViewContainer::onMouseCancel() {
    if (!mouseDownView)
        return kMouseEventNotHandled;
    SharedPointer<CView> view = std::move(mouseDownView);
    return view->onMouseCancel();
}

bool CViewContainer::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                             const CButtonState& buttons) {
    SharedPointer<CView> self(this);
    const CPoint local = where - getContentOrigin();
    // Tests the view size, not the mouseable area, and offers the wheel to the views beneath until
    // one uses it.
    for (const auto& child : topmostFirst()) {
        if (!child->isVisible() || !child->getMouseEnabled() || !child->getViewSize().pointInside(local))
            continue;
        if (child->onWheel(local, axis, distance, buttons))
            return true;
    }
    return false;
}

} // namespace zorv::gui

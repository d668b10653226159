/*
 * Supplies the behaviour a view has before a subclass adds its own: it keeps a rectangle, some
 * flags and links to its parent and frame. Changes that show end in `invalidRect`, which hands the
 * rectangle to the parent container. The links are set in `attached` and cleared in `removed`, and
 * without a parent neither invalidation nor coordinate conversion goes further. The mouse, wheel
 * and key handlers here decline the event, so the caller can offer it elsewhere.
 */
#include "framework/gui/toolkit/CView.h"

#include <cstring>

#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/CViewContainer.h"

namespace zorv::gui {

namespace {
bool invalidateOnDirty = false;
} // namespace

CView::CView(const CRect& size) : size(size), mouseableArea(size) {}

CView::~CView() = default;

void CView::setViewSize(const CRect& rect, bool invalid) {
    if (rect == size)
        return;
    // The old place has to be invalidated while `size` still holds it; the second call covers the
    // new place.
    if (invalid)
        invalidRect(size);
    // Compared before `size` changes, since afterwards an area that matched the view could not be
    // told from one set apart.
    if (mouseableArea == size)
        mouseableArea = rect;
    size = rect;
    if (invalid)
        invalidRect(size);
    if (parent != nullptr)
        parent->notify(this, kMsgViewSizeChanged);
}

// The point is in the parent's content coordinates, so the parent's override does the adding: with
// a parent content origin of (10, 20) directly under the root's own origin of (0, 0), (5, 5)
// becomes (15, 25).
CPoint& CView::localToFrame(CPoint& point) const {
    if (parent != nullptr)
        return parent->localToFrame(point);
    return point;
}

CPoint& CView::frameToLocal(CPoint& point) const {
    if (parent != nullptr)
        return parent->frameToLocal(point);
    return point;
}

void CView::setVisible(bool state) {
    if (visible == state)
        return;
    // `invalidRect` ignores a hidden view, so hiding invalidates before the flag changes and
    // showing does so after.
    if (!state)
        invalid();
    visible = state;
    if (state)
        invalid();
}

void CView::setWantsIdle(bool state) {
    if (idleWanted == state)
        return;
    idleWanted = state;
    // Without a frame only the wish is stored; `attached` registers the view once there is one.
    if (frame != nullptr) {
        if (state)
            frame->addIdleView(this);
        else
            frame->removeIdleView(this);
    }
}

void CView::setAlphaValue(float value) {
    if (alpha == value)
        return;
    alpha = value;
    invalid();
}

bool CView::attached(CView* parentView) {
    parent = parentView;
    frame = parentView != nullptr ? parentView->getFrame() : nullptr;
    if (frame != nullptr && idleWanted)
        frame->addIdleView(this);
    return true;
}

bool CView::removed(CView* parentView) {
    // The frame is told first, while the view's parent and frame links are still in place.
    if (frame != nullptr)
        frame->viewWillGo(this);
    parent = nullptr;
    frame = nullptr;
    return true;
}

bool CView::isTypeOf(const char* name) const {
    return std::strcmp(name, "CView") == 0 || std::strcmp(name, "CBaseObject") == 0;
}

void CView::draw(CDrawContext* context) {
    CBitmap* bitmap = !mouseEnabled && disabledBackground ? disabledBackground.get() : background.get();
    if (bitmap != nullptr && context != nullptr)
        bitmap->draw(context, size, {}, alpha);
    setDirty(false);
}

void CView::drawRect(CDrawContext* context, const CRect& updateRect) {
    draw(context);
}

void CView::setBackground(CBitmap* bitmap) {
    background = SharedPointer<CBitmap>(bitmap);
    setDirty(true);
}

void CView::setDisabledBackground(CBitmap* bitmap) {
    disabledBackground = SharedPointer<CBitmap>(bitmap);
    setDirty(true);
}

void CView::setDirty(bool state) {
    dirty = state;
    if (state && invalidateOnDirty)
        invalid();
}

void CView::invalid() {
    invalidRect(size);
}

// The cast relies on the parent being a CViewContainer, which holds because containers pass
// themselves to `attached`.
void CView::invalidRect(const CRect& rect) {
    if (visible && parent != nullptr)
        static_cast<CViewContainer*>(parent)->invalidChildRect(rect);
}

void CView::setInvalidateOnDirty(bool state) {
    invalidateOnDirty = state;
}

bool CView::getInvalidateOnDirty() {
    return invalidateOnDirty;
}

bool CView::hitTest(const CPoint& where, const CButtonState& buttons) {
    return mouseableArea.pointInside(where);
}

CMouseEventResult CView::onMouseDown(CPoint& where, const CButtonState& buttons) {
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseUp(CPoint& where, const CButtonState& buttons) {
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseEntered(CPoint& where, const CButtonState& buttons) {
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseExited(CPoint& where, const CButtonState& buttons) {
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseCancel() {
    return kMouseEventNotImplemented;
}

bool CView::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                    const CButtonState& buttons) {
    return false;
}

int32_t CView::onKeyDown(VstKeyCode& keyCode) {
    return -1;
}

int32_t CView::onKeyUp(VstKeyCode& keyCode) {
    return -1;
}

} // namespace zorv::gui

/*
 * Keeps a vector of child views in step with a data source's count and turns scroll requests into
 * scroll-bar values. A count change or an attach runs `reloadData`, which adds or drops boxes at
 * the end, and `updateLayout` then derives the content size from the last cell. Scroll requests
 * pass through `getScrollValuesForIndex` and end in `applyValue`, either directly or through
 * animation ticks. Detaching stops animations, saves the scroll values and drops the boxes, in
 * that order, and attaching rebuilds the boxes before the values are restored.
 */
#include "framework/gui/IScrollingBoxesListDisplayer.h"

#include <cmath>

#include "framework/gui/AnimationEffect.h"
#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CFrame.h"

namespace Halvern {

using zorv::gui::CPoint;
using zorv::gui::CRect;
using zorv::gui::CScrollbar;
using zorv::gui::CView;

namespace {
constexpr const char* kHScroll = "hscroll";
constexpr const char* kVScroll = "vscroll";
constexpr int32_t kListStyle = zorv::gui::CScrollView::kVerticalScrollbar | zorv::gui::CScrollView::kDontDrawFrame;
} // namespace

// The column count is raised to at least 1 because `getCellRect` divides by it. Setting the source
// here builds no boxes: `reloadData` returns early while there is no frame, so the first build
// happens in `attached`.
IScrollingBoxesListDisplayer::IScrollingBoxesListDisplayer(const CRect& size, int32_t columns, int32_t scrollbarWidth,
                                                           IAbstractDataSource* source)
    : CScrollView(size, size, kListStyle, scrollbarWidth), columns(columns < 1 ? 1 : columns) {
    if (source != nullptr)
        setSource(source);
}

IScrollingBoxesListDisplayer::~IScrollingBoxesListDisplayer() {
    setSource(nullptr);
}

float (*IScrollingBoxesListDisplayer::getEasingFunction() const)(float) {
    return &AnimationEffect::easeOutExpo;
}

// `getCellSize` must answer a rectangle starting at (0, 0), since its right and bottom edges serve
// as width and height. Example with 3 columns, cells of 100 × 20 and spaces of 4 and 2: index 4 is
// column 1, row 1, so the cell moves by (104, 22) to (104, 22, 204, 42).
void IScrollingBoxesListDisplayer::getCellRect(int32_t index, CRect& rect) {
    getCellSize(rect);
    const int32_t column = index % columns;
    const int32_t row = index / columns;
    rect.offset(column * (rect.right + horizontalSpace), row * (rect.bottom + verticalSpace));
}

// Must run after the box count changes, because the content size and both wheel steps depend on
// it. With 3 columns, 5 boxes, cells of 100 × 20 and spaces of 4 and 2, the width is 3 × 100 + 2 ×
// 4 = 308 and the height is the bottom of box 4, 42.
void IScrollingBoxesListDisplayer::updateLayout() {
    CRect cell;
    getCellSize(cell);
    CRect last;
    getCellRect(static_cast<int32_t>(boxes.size()) - 1, last);
    // A list with fewer boxes than columns is only as wide as the boxes it has.
    int32_t used = std::min(columns, static_cast<int32_t>(boxes.size()));
    if (used == 0)
        used = 1;
    const double width = used * cell.right + (used - 1) * horizontalSpace;
    const double height = last.bottom;
    setContainerSize(CRect(0, 0, width, height), false);
    // A bar value covers 0 to 1 whatever the content size, so the step shrinks as the content
    // grows: a view 100 high over content 500 high gives 0.05 × 100 / 500 = 0.01. The zero test
    // prevents a division by zero.
    if (CScrollbar* bar = getVerticalScrollbar(); bar != nullptr && height != 0.0)
        bar->setWheelIncrement(static_cast<float>(0.05 * getViewSize().getHeight() / height));
    if (CScrollbar* bar = getHorizontalScrollbar(); bar != nullptr && width != 0.0)
        bar->setWheelIncrement(static_cast<float>(0.05 * getViewSize().getWidth() / width));
    // The first box stands for the rest: if `getCellSize` now answers another width, the same
    // difference is added to the right edge of each box.
    if (!boxes.empty()) {
        const double difference = cell.getWidth() - boxes[0]->getViewSize().getWidth();
        if (difference != 0.0) {
            for (CView* box : boxes) {
                CRect r = box->getViewSize();
                r.right += difference;
                box->setViewSize(r, true);
            }
        }
    }
    setDirty(true);
}

// New boxes continue the index sequence after the existing ones. The layout is updated even for a
// count of 0, which `reloadData` relies on when the count has not changed.
void IScrollingBoxesListDisplayer::addBoxes(int32_t count) {
    const int32_t start = static_cast<int32_t>(boxes.size());
    for (int32_t index = start; index < start + count; ++index) {
        CRect r;
        getCellRect(index, r);
        CView* box = createBox(r, index);
        if (box == nullptr)
            continue;
        box->setVisible(false);
        CScrollView::addView(box);
        box->setVisible(true);
        box->setDirty(true);
        boxes.push_back(box);
    }
    updateLayout();
}

// Requires a non-empty `boxes`; the callers test for that. The pointer leaves the vector before
// the view is removed, so `boxes` does not hold a view that is being released. The layout is left
// to the caller, so a run of removals needs just one update.
void IScrollingBoxesListDisplayer::removeLastBox() {
    CView* box = boxes.back();
    box->setVisible(false);
    boxes.pop_back();
    CScrollView::removeView(box, true);
}

void IScrollingBoxesListDisplayer::removeBoxes(int32_t count) {
    for (int32_t i = 0; i < count && !boxes.empty(); ++i)
        removeLastBox();
    updateLayout();
}

// Both the dirty flag and an invalidation are set, on the boxes and on the list, since `isDirty`
// reads the flags while `invalid` asks for the redraw.
void IScrollingBoxesListDisplayer::markAllBoxes() {
    for (CView* box : boxes) {
        box->setDirty(true);
        box->invalid();
    }
    invalid();
    setDirty(true);
}

// Both parameters are ignored; the count comes from `getSource`. By default only the difference is
// applied: 10 boxes and a count of 12 create boxes 10 and 11, and the other ten are kept and
// merely redrawn. A subclass whose boxes cannot be reused for changed data answers false from
// `keepsBoxesOnReload`, and then the list is emptied first.
void IScrollingBoxesListDisplayer::reloadData(IAbstractDataSource*, int32_t) {
    if (getFrame() == nullptr)
        return;
    if (!keepsBoxesOnReload()) {
        while (!boxes.empty())
            removeLastBox();
    }
    if (IAbstractDataSource* source = getSource()) {
        const int32_t n = source->getCount();
        boxes.reserve(n > 0 ? static_cast<size_t>(n) : 0u);
        if (n < static_cast<int32_t>(boxes.size())) {
            while (static_cast<int32_t>(boxes.size()) > n)
                removeLastBox();
            updateLayout();
        } else {
            addBoxes(n - static_cast<int32_t>(boxes.size()));
        }
    }
    markAllBoxes();
}

void IScrollingBoxesListDisplayer::refreshBoxes(IAbstractDataSource*, int32_t) {
    if (getFrame() == nullptr)
        return;
    markAllBoxes();
}

// Unlike `markAllBoxes`, this hands the given flag to the boxes, so false clears their dirty
// state, and it leaves the list's own dirty flag alone.
void IScrollingBoxesListDisplayer::invalidateBoxes(bool dirty) {
    for (CView* box : boxes) {
        box->setDirty(dirty);
        box->invalid();
    }
    invalid();
}

void IScrollingBoxesListDisplayer::setBoxDirty(int32_t index, bool dirty) {
    if (index >= 0 && index < static_cast<int32_t>(boxes.size()))
        boxes[static_cast<size_t>(index)]->setDirty(dirty);
}

// Shared end of immediate, animated and restored scrolling. A missing bar or an unchanged value
// does nothing, which avoids needless redraws.
void IScrollingBoxesListDisplayer::applyValue(CScrollbar* bar, float value) {
    if (bar == nullptr || bar->getValue() == value)
        return;
    bar->setValue(value);
    bar->setDirty(true);
    bar->invalid();
    // Tells the scroll view about the new bar value, so that the content follows a value set by
    // code.
    valueChanged(bar);
}

void IScrollingBoxesListDisplayer::setHorizontalScrollValue(float value) {
    applyValue(getHorizontalScrollbar(), value);
}

void IScrollingBoxesListDisplayer::setVerticalScrollValue(float value) {
    applyValue(getVerticalScrollbar(), value);
}

// An absent bar is stored as 0, so the saved values never stay behind from an earlier state of the
// bars.
void IScrollingBoxesListDisplayer::saveScrollPosition() {
    savedHorizontalValue = getHorizontalScrollbar() != nullptr ? getHorizontalScrollbar()->getValue() : 0.0f;
    savedVerticalValue = getVerticalScrollbar() != nullptr ? getVerticalScrollbar()->getValue() : 0.0f;
}

void IScrollingBoxesListDisplayer::restoreScrollPosition() {
    setHorizontalScrollValue(savedHorizontalValue);
    setVerticalScrollValue(savedVerticalValue);
}

// The two names must match those `scrollToIndex` registers, since the animator finds an animation
// by target view and name.
void IScrollingBoxesListDisplayer::cancelScrollAnimations() {
    zorv::gui::CFrame* frame = getFrame();
    // A closing frame has no animator any more (and has ended every animation).
    if (zorv::gui::Animation::Animator* animator = frame != nullptr ? frame->getAnimator() : nullptr) {
        animator->removeAnimation(this, kHScroll);
        animator->removeAnimation(this, kVScroll);
    }
}

// The flag is changed before the kept request is replayed, or `scrollToIndex` would just store the
// index again. The pending index is cleared first, so one request is replayed once.
void IScrollingBoxesListDisplayer::setScrollLocked(bool locked) {
    scrollLocked = locked;
    if (!locked && pendingScrollIndex != -1) {
        const int32_t pending = pendingScrollIndex;
        pendingScrollIndex = -1;
        scrollToIndex(pending, 100);
    }
}

// Computes the smallest scroll that brings a box into view and changes nothing itself. The outputs
// start as the current bar values and keep them for a bad index, a fully visible box or an axis
// that need not move.
void IScrollingBoxesListDisplayer::getScrollValuesForIndex(int32_t index, float& horizontalValue, float& verticalValue) {
    CScrollbar* hbar = getHorizontalScrollbar();
    CScrollbar* vbar = getVerticalScrollbar();
    horizontalValue = hbar != nullptr ? hbar->getValue() : 0.0f;
    verticalValue = vbar != nullptr ? vbar->getValue() : 0.0f;
    if (index < 0 || index >= static_cast<int32_t>(boxes.size()))
        return;
    // The horizontal offset is zero or negative and the vertical one zero or positive, hence the
    // opposite signs below. An axis without a bar counts as unscrolled.
    const CPoint offset(hbar != nullptr ? getScrollOffset().x : 0.0, vbar != nullptr ? getScrollOffset().y : 0.0);
    CRect r = boxes[static_cast<size_t>(index)]->getViewSize();
    r.offset(offset.x, -offset.y);  // where the box shows in the visible area
    CRect v = getScrollContainer()->getViewSize();
    if ((getStyle() & kDontDrawFrame) == 0) {
        v.left -= 1;
        v.right += 1;
    }
    const double visibleWidth = v.getWidth();
    const double visibleHeight = v.getHeight();
    if (r.left >= 0 && r.top >= 0 && r.right <= visibleWidth && r.bottom <= visibleHeight)
        return;
    // Example: offset 100, visible height 200, content height 1000 and a box from 320 to 340. The
    // box shows at 220 to 240, so it is 40 too low; the new offset is 140 and the value 140 /
    // (1000 − 200) = 0.175.
    double newY = offset.y;
    if (vbar != nullptr) {
        if (r.top < 0)
            newY = offset.y + r.top;
        else if (r.bottom > visibleHeight)
            newY = offset.y + (r.bottom - visibleHeight);
    }
    double newX = offset.x;
    if (hbar != nullptr) {
        // A box already at the left edge but wider than the view stays put; scrolling to its right
        // edge would hide its start.
        if (r.left < 0)
            newX = offset.x - r.left;
        else if (r.left != 0 && r.right > visibleWidth)
            newX = offset.x + (visibleWidth - r.right);
    }
    const CRect content = getContainerSize();
    if (newY != offset.y) {
        const double range = content.getHeight() - visibleHeight;
        verticalValue = range == 0.0 ? 0.0f : static_cast<float>(newY / range);
    }
    if (newX != offset.x) {
        const double range = content.getWidth() - visibleWidth;
        // The sign is turned because the horizontal offset is negative: with offset −50 and a box
        // showing at −20, the new offset is −30 and the value 30 / range.
        horizontalValue = range == 0.0 ? 0.0f : static_cast<float>(-newX / range);
    }
}

// While locked the index is stored unchecked and its duration is dropped; the range test happens
// on release, against the boxes of that moment. A request for −1 during the lock therefore
// discards an earlier one.
void IScrollingBoxesListDisplayer::scrollToIndex(int32_t index, uint32_t durationMs) {
    if (scrollLocked) {
        pendingScrollIndex = index;
        return;
    }
    if (index < 0 || index >= static_cast<int32_t>(boxes.size()))
        return;
    float h = 0.0f;
    float v = 0.0f;
    getScrollValuesForIndex(index, h, v);
    if (durationMs == 0) {
        setHorizontalScrollValue(h);
        setVerticalScrollValue(v);
        return;
    }
    zorv::gui::CFrame* frame = getFrame();
    if (frame == nullptr || frame->getAnimator() == nullptr)
        return;
    // Old animations must end before new ones start, or two would write to the same bar. The new
    // ones begin at the bar's current value, so an interrupted scroll continues from where it
    // stands.
    cancelScrollAnimations();
    const auto animate = [&](CScrollbar* bar, float target, const char* name) {
        // No reference is taken on an axis that has nothing to animate, as no animation would be
        // there to drop it.
        if (bar == nullptr || bar->getValue() == target)
            return;
        IAnimationTarget* self = this;
        self->remember();  // the animator drops it at the end
        frame->getAnimator()->addAnimation(this, name, self,
                                           new AnimationEffect(bar->getValue(), target, getEasingFunction(), durationMs));
    };
    animate(getHorizontalScrollbar(), h, kHScroll);
    animate(getVerticalScrollbar(), v, kVScroll);
}

// The position is the bar value itself, because the effect runs from the current value to the
// target value. Other animation names are ignored.
void IScrollingBoxesListDisplayer::animationTick(CView*, const std::string& name, float position) {
    if (name == kHScroll)
        setHorizontalScrollValue(position);
    else if (name == kVScroll)
        setVerticalScrollValue(position);
}

// With one column the search starts at the first row in view instead of at box 0, so a dirty box
// scrolled out above does not by itself make the list dirty. Several columns use the scroll view's
// own test.
bool IScrollingBoxesListDisplayer::isDirty() const {
    if (CView::isDirty())
        return true;
    if (columns > 1)
        return CScrollView::isDirty();
    CRect cell;
    const_cast<IScrollingBoxesListDisplayer*>(this)->getCellSize(cell);
    const double offsetY = getVerticalScrollbar() != nullptr ? getScrollOffset().y : 0.0;
    const double pitch = verticalSpace + cell.bottom;
    // With offset 250, cells 20 high and a space of 2, the pitch is 22 and 250 / 22 = 11.36, so
    // the search starts at box 11.
    const double firstRow = pitch > 0.0 ? offsetY / pitch : 0.0;
    const size_t first = firstRow > 0.0 ? static_cast<size_t>(firstRow) : 0u;
    if (first >= boxes.size())
        return false;
    const CRect visible(0, 0, getScrollContainer()->getViewSize().getWidth(),
                        getScrollContainer()->getViewSize().getHeight());
    const CPoint offset = getScrollOffset();
    for (size_t i = first; i < boxes.size(); ++i) {
        if (boxes[i]->isDirty())
            return true;
        CRect shown = boxes[i]->getViewSize();
        shown.offset(offset.x, -offset.y);
        shown.bound(visible);
        // A box with no part in the visible area ends the search, which keeps the test short for
        // long lists. Its own flag has been read by then.
        if (shown.getWidth() <= 0 || shown.getHeight() <= 0)
            return false;
    }
    return false;
}

bool IScrollingBoxesListDisplayer::onWheel(const CPoint& where, const zorv::gui::CMouseWheelAxis& axis,
                                           const float& distance, const zorv::gui::CButtonState& buttons) {
    if (!wheelScrollEnabled)
        return false;
    // A running animation would overwrite the wheel's value at its next tick, so it is stopped
    // first.
    cancelScrollAnimations();
    return CScrollView::onWheel(where, axis, distance, buttons);
}

// The base class goes first because `reloadData` needs the frame. The saved values come last,
// since they are fractions of a content size that exists only once the boxes are back.
bool IScrollingBoxesListDisplayer::attached(CView* parent) {
    const bool result = CScrollView::attached(parent);
    reloadData(getSource(), 0);
    restoreScrollPosition();
    return result;
}

// The base call comes last: cancelling needs the frame, and the scroll values must be read before
// the empty layout changes the content size.
bool IScrollingBoxesListDisplayer::removed(CView* parent) {
    cancelScrollAnimations();
    saveScrollPosition();
    while (!boxes.empty())
        removeLastBox();
    updateLayout();
    return CScrollView::removed(parent);
}

// The border lies over the background, in coordinates relative to the view's own corner. The style
// set in the constructor contains `kDontDrawFrame`, so a border appears only after that bit is
// cleared.
void IScrollingBoxesListDisplayer::drawBackgroundRect(zorv::gui::CDrawContext* context, const CRect& updateRect) {
    CScrollView::drawBackgroundRect(context, updateRect);
    if ((getStyle() & kDontDrawFrame) != 0)
        return;
    context->setDrawMode(zorv::gui::kAliasing);
    context->setFrameColor(borderColor);
    context->setLineWidth(1.0);
    context->drawRect(CRect(0, 0, getViewSize().getWidth(), getViewSize().getHeight()), zorv::gui::kDrawStroked);
}

} // namespace Halvern

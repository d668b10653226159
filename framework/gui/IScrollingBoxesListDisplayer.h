#pragma once
// The items of a data source as a grid of boxes (one child view per item) in a vertically
// scrolling view. Count changes add or remove boxes at the end only; item changes redraw them.
// Concrete lists supply the cell size (`getCellSize`: its right and bottom edges are the cell
// width and height) and the box of an index (`createBox`). Boxes exist only while the list is
// attached; the scroll position survives a detach and re-attach.
//
// Scrolling to an item: at once (duration 0) or eased on the frame's animator ("hscroll",
// "vscroll"); while scroll locked the last requested index is kept and scrolled to over 100 ms
// when the lock is released. The wheel stops running scroll animations.
//
// Coordinates: the toolkit moves the content by the scroll offset itself, so boxes keep their
// cell rectangles in content coordinates (they are not shifted by the offset when added), and a
// box's visible rectangle is its cell moved by (offset.x, −offset.y); scroll-bar values follow
// the toolkit's rule offset = value × (content − visible).
//
// Bad indices: `setBoxDirty` ignores an index outside the boxes, `removeBoxes` removes at most
// the boxes there are, and a zero row pitch (cell height plus vertical space) makes the first
// visible box 0 in the dirty test.
//
// References: the list is its own animation target; each animation takes one reference on the
// target side, which the animator drops at the end.
//
// Threading: main (editor) thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/AbstractDataSource.h"
#include "framework/gui/toolkit/Animator.h"
#include "framework/gui/toolkit/CScrollView.h"

namespace Halvern {

class IScrollingBoxesListDisplayer : public zorv::gui::CScrollView,
                                     public zorv::gui::Animation::IAnimationTarget,
                                     public IAbstractDataSource::Observer {
public:
    IScrollingBoxesListDisplayer(const zorv::gui::CRect& size, int32_t columns, int32_t scrollbarWidth,
                                 IAbstractDataSource* source);
    ~IScrollingBoxesListDisplayer() override;

    virtual void scrollToIndex(int32_t index, uint32_t durationMs);
    virtual float (*getEasingFunction() const)(float);
    void animationStart(zorv::gui::CView* /*view*/, const std::string& /*name*/) override {}
    void animationTick(zorv::gui::CView* view, const std::string& name, float position) override;
    void animationFinished(zorv::gui::CView* /*view*/, const std::string& /*name*/, bool /*cancelled*/) override {}
    virtual void refreshBoxes(IAbstractDataSource* source, int32_t value);
    virtual void reloadData(IAbstractDataSource* source, int32_t value);
    virtual bool keepsBoxesOnReload() const { return true; }
    virtual void getCellRect(int32_t index, zorv::gui::CRect& rect);
    virtual void getCellSize(zorv::gui::CRect& rect) = 0;
    virtual zorv::gui::CView* createBox(const zorv::gui::CRect& rect, int32_t index) = 0;

    void itemsChanged(IAbstractDataSource* source, int32_t value) override { refreshBoxes(source, value); }
    void countChanged(IAbstractDataSource* source, int32_t value) override { reloadData(source, value); }

    void saveScrollPosition();
    void restoreScrollPosition();
    void setHorizontalScrollValue(float value);
    void setVerticalScrollValue(float value);
    void cancelScrollAnimations();
    void setScrollLocked(bool locked);
    bool isScrollLocked() const { return scrollLocked; }
    int32_t getPendingScrollIndex() const { return pendingScrollIndex; }
    void setWheelScrollEnabled(bool state) { wheelScrollEnabled = state; }
    void addBoxes(int32_t count);
    void removeBoxes(int32_t count);
    void updateLayout();
    void invalidateBoxes(bool dirty);
    void setBoxDirty(int32_t index, bool dirty);
    void getScrollValuesForIndex(int32_t index, float& horizontalValue, float& verticalValue);
    const std::vector<zorv::gui::CView*>& getBoxes() const { return boxes; }
    void setSpaces(double horizontal, double vertical) {
        horizontalSpace = horizontal;
        verticalSpace = vertical;
    }
    void setBorderColor(const zorv::gui::CColor& color) { borderColor = color; }

    bool isDirty() const override;
    bool onWheel(const zorv::gui::CPoint& where, const zorv::gui::CMouseWheelAxis& axis, const float& distance,
                 const zorv::gui::CButtonState& buttons) override;
    bool removed(zorv::gui::CView* parent) override;
    bool attached(zorv::gui::CView* parent) override;
    void drawBackgroundRect(zorv::gui::CDrawContext* context, const zorv::gui::CRect& updateRect) override;

protected:
    int32_t columns;
    double horizontalSpace = 0.0;
    double verticalSpace = 0.0;
    std::vector<zorv::gui::CView*> boxes;
    float savedHorizontalValue = 0.0f;
    float savedVerticalValue = 0.0f;
    bool wheelScrollEnabled = true;
    bool scrollLocked = false;
    int32_t pendingScrollIndex = -1;
    zorv::gui::CColor borderColor = zorv::gui::kTransparentCColor;

private:
    void applyValue(zorv::gui::CScrollbar* bar, float value);
    void removeLastBox();
    void markAllBoxes();
};

} // namespace Halvern

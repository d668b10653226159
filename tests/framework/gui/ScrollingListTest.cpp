// The scrolling list on the scripted driver's clock: content size without boxes, boxes that
// follow the source's count, scrolling an item into view (at once, animated, locked), the wheel
// stopping an animation, cell offsets, the border frame, guarded indices, and the scroll
// position kept over a detach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/gui/ScrollingBoxesListDisplayer.h"
#include "framework/gui/toolkit/CFrame.h"
#include "tests/framework/gui/BoxStyleFixture.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/gui/ScriptedToolkitDriver.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::gui;
using zorv::test::pixelAt;
using zorv::test::ScriptedToolkitDriver;

struct Source : Halvern::IAbstractDataSource {
    // Written directly to set a starting count before a list uses the source; changes after that
    // go through setCount, which notifies.
    int32_t count = 0;
    int32_t getCount() override { return count; }
    // Stores the count before raising the change, so a listener that calls getCount from its
    // handler reads the new value.
    void setCount(int32_t n) {
        count = n;
        raiseCountChanged();
    }
};

using Log = std::vector<std::string>;

struct Box : CView {
    Box(const CRect& r, int32_t index, Log& log) : CView(r), index(index), log(log) {}
    // Records the destruction, which lets a test check both which boxes were removed and in what
    // order.
    ~Box() override { log.push_back("gone " + std::to_string(index)); }
    void draw(CDrawContext* context) override {
        context->setFillColor(CColor(90, 140, 220));
        context->drawRect(getViewSize(), kDrawFilled);
        setDirty(false);
    }
    int32_t index;
    // Belongs to the list that made the box. A box must be destroyed while that log still exists,
    // and a List's own members go before its base class part does.
    Log& log;
};

struct List : Halvern::ScrollingBoxesListDisplayer {
    // A null source is accepted and leaves the list without items. The cell is a whole rectangle,
    // not just a size, so a test can start it away from the origin.
    List(const char* cls, const CRect& r, int32_t columns, Source* source, CRect cell = CRect(0, 0, 80, 20))
        : ScrollingBoxesListDisplayer(cls, r, columns, source), cell(cell) {}
    void getCellSize(CRect& rect) override { rect = cell; }
    // The list takes over the new box: it deletes it when the count falls, which shows as a "gone"
    // entry in the log.
    CView* createBox(const CRect& rect, int32_t index) override { return new Box(rect, index, log); }
    void drawScrollbarBackground(CDrawContext* context, const CRect& size, ScrollbarDirection, CScrollbar*) override {
        context->setFillColor(CColor(200, 200, 200));
        context->drawRect(size, kDrawFilled);
    }
    void drawScrollbarScroller(CDrawContext* context, const CRect& size, ScrollbarDirection, CScrollbar*) override {
        context->setFillColor(CColor(60, 60, 60));
        context->drawRect(size, kDrawFilled);
    }
    CRect cell;
    Log log;
};

// A frame with a 100-pixel-high list of 20-pixel cells (5 visible) over `count` items.
struct Fixture {
    // Members are destroyed in reverse order, so the driver and the source, declared before the
    // frame, outlast it.
    ScriptedToolkitDriver driver;
    Source source;
    SharedPointer<CFrame> frame{new CFrame(CRect(0, 0, 200, 200), nullptr)};
    // A plain pointer: addView hands the reference to the frame, and the list is valid only as
    // long as the frame, or a test that took the reference back, holds it.
    List* list;
    // The count is set before the list is attached, so the boxes made on attaching already match
    // it and no change has to be raised.
    explicit Fixture(int32_t count, const char* cls = nullptr) {
        source.count = count;
        list = new List(cls, CRect(0, 0, 100, 100), 1, &source);
        frame->addView(list);
    }
    // Closes the frame in the destructor's body, while all members, the source and the driver
    // among them, are still alive.
    ~Fixture() { frame->close(); }
    // Looks for a scroll animation on either axis, so false means that neither is running.
    bool animating() const {
        return frame->getAnimator()->hasAnimation(list, "vscroll") || frame->getAnimator()->hasAnimation(list, "hscroll");
    }
    // The position as a fraction from 0 to 1 of the scroll range, which is the content height less
    // the visible height: offset 100 of 400 - 100 gives 1/3.
    float value() const { return list->getVerticalScrollbar()->getValue(); }
};

class ScrollingList : public zorv::test::BoxStyleFixture {};

TEST_F(ScrollingList, ContentSizeWithoutBoxesAndCellOffsets) {
    useStyle("Spaced.verticalSpace=3\nSpaced.horizontalSpace=2\n");
    List single("Spaced", CRect(0, 0, 100, 100), 1, nullptr);
    single.updateLayout();
    // Without a source the last cell is number -1. Rows are 20 + 3 = 23 apart, so in one column it
    // lies in row -1 and its bottom is 20 - 23 = -3.
    EXPECT_EQ(single.getContainerSize().getHeight(), -3) << "the bottom of cell -1";
    List multi("Spaced", CRect(0, 0, 100, 100), 3, nullptr);
    multi.updateLayout();
    // With three columns the result fits integer division: -1 / 3 is 0, which puts cell -1 in row
    // 0 with its bottom at 20.
    EXPECT_EQ(multi.getContainerSize().getHeight(), 20);

    // A cell starting away from the origin still steps by its right and bottom edges.
    List offset("Spaced", CRect(0, 0, 100, 100), 2, nullptr, CRect(5, 7, 40, 20));
    CRect r;
    offset.getCellRect(3, r);
    // Index 3 in two columns is column 1, row 1. The steps are 40 + 2 = 42 and 20 + 3 = 23, taken
    // from the edges and not from the cell's width of 35 and height of 13.
    EXPECT_EQ(r, CRect(5 + 42, 7 + 23, 40 + 42, 20 + 23));
}

TEST_F(ScrollingList, BoxesFollowTheCount) {
    Fixture f(10);
    ASSERT_EQ(f.list->getBoxes().size(), 10u);
    EXPECT_EQ(f.list->getBoxes()[3]->getViewSize(), CRect(0, 60, 80, 80));
    EXPECT_EQ(f.list->getContainerSize().getHeight(), 200);
    f.source.setCount(4);
    // Boxes are removed from the end, highest index first, so the boxes 0 to 3 stay and keep their
    // indices.
    EXPECT_EQ(f.list->log, (Log{"gone 9", "gone 8", "gone 7", "gone 6", "gone 5", "gone 4"}));
    EXPECT_EQ(f.list->getBoxes().size(), 4u);
    f.source.setCount(6);
    EXPECT_EQ(f.list->getBoxes().size(), 6u);
    // Growing again appends: the new boxes take the indices 4 and 5 after the four that were kept.
    EXPECT_EQ(static_cast<Box*>(f.list->getBoxes()[5])->index, 5);

    // Out-of-range box indices and counts are ignored.
    f.list->setBoxDirty(-1, true);
    f.list->setBoxDirty(6, true);
    // Asks for more boxes than the six there are; the list removes those and stops.
    f.list->removeBoxes(100);
    EXPECT_TRUE(f.list->getBoxes().empty());
}

TEST_F(ScrollingList, ScrollToIndexAtOnceAnimatedAndLocked) {
    Fixture f(20);  // content 400, visible 100: value v shows from 300 v
    // Item 2 spans 40 to 60, inside the visible 0 to 100, so even a request with a duration starts
    // no animation.
    f.list->scrollToIndex(2, 200);
    EXPECT_FALSE(f.animating()) << "already visible";
    EXPECT_EQ(f.value(), 0.0f);
    // The valid indices are 0 to 19; the one just below and the one just above are both ignored.
    f.list->scrollToIndex(-1, 0);
    f.list->scrollToIndex(20, 0);
    EXPECT_EQ(f.value(), 0.0f);

    f.list->scrollToIndex(9, 0);  // bottom at 200: offset 100
    EXPECT_FLOAT_EQ(f.value(), 100.0f / 300.0f);
    EXPECT_EQ(f.list->getScrollOffset().y, 100);

    f.list->setScrollLocked(true);
    f.list->scrollToIndex(19, 0);
    // Only the latest request is kept during a lock: 14 replaces 19.
    f.list->scrollToIndex(14, 0);
    EXPECT_FLOAT_EQ(f.value(), 100.0f / 300.0f) << "nothing moves while locked";
    EXPECT_EQ(f.list->getPendingScrollIndex(), 14);
    // Unlocking uses up the pending index and starts its scroll, animated although the request
    // itself gave a duration of 0.
    f.list->setScrollLocked(false);
    EXPECT_EQ(f.list->getPendingScrollIndex(), -1);
    EXPECT_TRUE(f.animating()) << "the kept index scrolls in over 100 ms";
    // 48 ms lies inside the 100 ms scroll, so the value must be strictly between its start and its
    // end; the 80 ms that follow bring the clock to 128 ms, past the end.
    f.driver.advance(48);
    EXPECT_GT(f.value(), 100.0f / 300.0f);
    EXPECT_LT(f.value(), 200.0f / 300.0f);
    f.driver.advance(80);
    EXPECT_FALSE(f.animating());
    EXPECT_FLOAT_EQ(f.value(), 200.0f / 300.0f) << "item 14 ends at the bottom (300 - 100)";

    f.list->setScrollLocked(true);
    f.list->scrollToIndex(50, 0);
    f.list->setScrollLocked(false);
    EXPECT_FALSE(f.animating()) << "the range check applies when the pending scroll runs";
}

TEST_F(ScrollingList, TheWheelStopsARunningScroll) {
    Fixture f(20);
    f.list->scrollToIndex(19, 300);
    ASSERT_TRUE(f.animating());
    f.driver.advance(32);
    // The wheel turns 32 ms into a 300 ms scroll, at a point inside the list.
    f.list->onWheel(CPoint(50, 50), kMouseWheelAxisY, -1.0f, 0);
    EXPECT_FALSE(f.animating());
    const float stopped = f.value();
    // Longer than the whole animation, so one that was still running would have moved the value by
    // now.
    f.driver.advance(400);
    EXPECT_EQ(f.value(), stopped);
    EXPECT_LT(stopped, 1.0f);

    f.list->setWheelScrollEnabled(false);
    // False tells the caller that the list did not use the event.
    EXPECT_FALSE(f.list->onWheel(CPoint(50, 50), kMouseWheelAxisY, -1.0f, 0));
}

TEST_F(ScrollingList, DetachAndReattachKeepTheScrollPosition) {
    Fixture f(20);
    // Item 12 ends at 260, so the offset becomes 160 and the value 160 / 300.
    f.list->scrollToIndex(12, 0);
    const float before = f.value();
    ASSERT_GT(before, 0.0f);
    f.frame->removeView(f.list, false);  // the test takes the frame's reference
    EXPECT_TRUE(f.list->getBoxes().empty()) << "boxes exist only while attached";
    f.frame->addView(f.list);
    EXPECT_EQ(f.list->getBoxes().size(), 20u);
    EXPECT_FLOAT_EQ(f.value(), before);
    // The value is a float and 160 / 300 has no exact form in it; rounding to the nearest pixel
    // gives back 160.
    EXPECT_EQ(f.list->getScrollOffset().y, std::floor(before * 300 + 0.5));
}

TEST_F(ScrollingList, DirtyTestLooksAtTheVisibleBoxes) {
    Fixture f(20);
    f.list->setDirty(false);
    // The dirty test takes in the list's own flag and those of its visible boxes, so both kinds
    // are cleared before the list can count as clean.
    f.list->invalidateBoxes(false);
    EXPECT_FALSE(f.list->isDirty());
    // Box 12 spans 240 to 260, while the view shows 0 to 100, that is boxes 0 to 4.
    f.list->setBoxDirty(12, true);
    EXPECT_FALSE(f.list->isDirty()) << "box 12 is out of sight";
    f.list->setBoxDirty(3, true);
    EXPECT_TRUE(f.list->isDirty());

    useStyle("Flat.verticalSpace=0\n");
    Source none;
    none.count = 3;
    SharedPointer<CFrame> frame(new CFrame(CRect(0, 0, 200, 200), nullptr));
    // Height 0 and spacing 0 make the row pitch 0, by which no first visible row can be computed
    // with a division.
    auto* flat = new List("Flat", CRect(0, 0, 100, 100), 1, &none, CRect(0, 0, 80, 0));
    frame->addView(flat);
    flat->setDirty(false);
    flat->invalidateBoxes(false);
    EXPECT_FALSE(flat->isDirty());
    flat->setBoxDirty(0, true);
    EXPECT_TRUE(flat->isDirty()) << "a zero row pitch starts at box 0";
    // No Fixture does it here: the frame is closed while the source, a local declared before it,
    // still exists.
    frame->close();
}

TEST_F(ScrollingList, BorderFrameGolden) {
    useStyle("Bordered.borderColor=#C02020\nBordered.backgroundColor=#F0F0E0\nBordered.scrollbarWidth=8\n"
             "Bordered.verticalSpace=4\n");
    Fixture f(8, "Bordered");
    EXPECT_EQ(f.list->getStyle() & CScrollView::kDontDrawFrame, 0);
    // One pixel of frame on each side leaves 1 to 99; the 8-pixel scrollbar takes the right end,
    // so the container stops at 91.
    EXPECT_EQ(f.list->getScrollContainer()->getViewSize(), CRect(1, 1, 91, 99)) << "inset by the frame";
    auto picture = render(100, 100, [&](CDrawContext* context) { f.list->draw(context); });
    // The four pixels sample the left frame edge, the bottom frame edge, the background right of
    // the 80-pixel cell (which ends at 81), and box 0. A failure here names the broken part, which
    // the comparison of the whole picture cannot.
    EXPECT_EQ(pixelAt(*picture, 0, 50), CColor(192, 32, 32));
    EXPECT_EQ(pixelAt(*picture, 50, 99), CColor(192, 32, 32));
    EXPECT_EQ(pixelAt(*picture, 85, 50), CColor(240, 240, 224));
    EXPECT_EQ(pixelAt(*picture, 40, 10), CColor(90, 140, 220));
    EXPECT_TRUE(zorv::test::goldens().matches(*picture, "scrolling-list-border"));
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE

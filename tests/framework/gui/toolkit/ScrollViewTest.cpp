// Scroll views: the style bits, bar values and the scroll offset's signs, children and their
// frame coordinates following the offset, the background moving with the children when its
// offset is the negated scroll offset, the content size, the wheel, the bar drawer, and
// dragging a bar's scroller or pressing its track.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/gui/toolkit/COffscreenContext.h"
#include "framework/gui/toolkit/CScrollView.h"
#include "tests/framework/gui/toolkit/GuiTestSupport.h"
#include "tests/framework/gui/toolkit/ViewTestSupport.h"

namespace {

using namespace zorv::gui;
using zorv::test::addTo;
using zorv::test::EventLog;
using zorv::test::pixelAt;
using zorv::test::RecordingView;

TEST(ScrollView, StyleBitsChooseBarsFrameAndHiding) {
    struct Case {
        int32_t style;
        CRect content;
        bool horizontal, vertical;
        CRect visible;
    };
    const Case cases[] = {
        {1 | 4, {0, 0, 300, 300}, true, false, {0, 0, 100, 90}},
        {2 | 4, {0, 0, 300, 300}, false, true, {0, 0, 90, 100}},
        {1 | 2 | 4, {0, 0, 300, 300}, true, true, {0, 0, 90, 90}},
        {1 | 2, {0, 0, 300, 300}, true, true, {1, 1, 89, 89}},  // framed
        {1 | 2 | 4 | 64, {0, 0, 50, 50}, true, true, {0, 0, 100, 100}},  // fits: bars hidden
        {1 | 2 | 4 | 64, {0, 0, 50, 300}, true, true, {0, 0, 90, 100}},  // only the vertical shows
    };
    for (const auto& c : cases) {
        auto view = makeOwned<CScrollView>(CRect(0, 0, 100, 100), c.content, c.style, 10);
        EXPECT_EQ(view->getHorizontalScrollbar() != nullptr, c.horizontal) << c.style;
        EXPECT_EQ(view->getVerticalScrollbar() != nullptr, c.vertical) << c.style;
        EXPECT_EQ(view->getVisibleArea(), c.visible) << c.style;
        EXPECT_EQ(view->getScrollContainer()->getViewSize(), c.visible) << c.style;
    }
}

struct ScrollFixture {
    EventLog log;
    SharedPointer<CFrame> frame{new CFrame(CRect(0, 0, 200, 200), nullptr)};
    CScrollView* view = nullptr;
    RecordingView* child = nullptr;
    explicit ScrollFixture(CScrollView* scrollView) : view(scrollView) {
        frame->addView(view);
        child = addTo<RecordingView>(*view, "C", CRect(150, 300, 160, 310), log);
    }
    ~ScrollFixture() { frame->close(); }
    void setBars(float h, float v) {
        view->getHorizontalScrollbar()->setValue(h);
        view->getHorizontalScrollbar()->valueChanged();
        view->getVerticalScrollbar()->setValue(v);
        view->getVerticalScrollbar()->valueChanged();
    }
};

TEST(ScrollView, BarValuesGiveTheOffsetAndTheContentFollows) {
    ScrollFixture f(new CScrollView(CRect(10, 20, 110, 120), CRect(0, 0, 300, 500), 1 | 2 | 4, 10));
    EXPECT_EQ(f.child->getParentView(), f.view->getScrollContainer());
    f.setBars(0.5f, 0.625f);
    const CPoint offset = f.view->getScrollOffset();
    EXPECT_DOUBLE_EQ(offset.x, -0.5 * (300 - 90));
    EXPECT_DOUBLE_EQ(offset.y, 256.0) << "0.625 x 410 on a whole pixel";
    CPoint corner(150, 300);  // the child's corner in content coordinates
    f.child->localToFrame(corner);
    EXPECT_EQ(corner, CPoint(10 + 150 - 105, 20 + 300 - 256));
    EXPECT_EQ(f.frame->getViewAt(CPoint(58, 65), true), f.child);
    CPoint press(58, 65);
    f.frame->onMouseDown(press, kLButton);
    EXPECT_EQ(f.log.back(), "C.down(153,301)");

    // Keeping the visible area keeps the bar values (within the new range); otherwise back home.
    f.view->setContainerSize(CRect(0, 0, 400, 600), true);
    EXPECT_DOUBLE_EQ(f.view->getScrollOffset().x, -0.5 * (400 - 90));
    EXPECT_DOUBLE_EQ(f.view->getScrollOffset().y, 319.0);  // 318.75
    f.view->setContainerSize(CRect(0, 0, 400, 600), false);
    EXPECT_EQ(f.view->getScrollOffset(), CPoint(0, 0));
    f.view->setContainerSize(CRect(0, 0, 50, 50), false);
    f.setBars(1.0f, 1.0f);
    EXPECT_EQ(f.view->getScrollOffset(), CPoint(0, 0)) << "content that fits does not scroll";
}

TEST(ScrollView, OneWheelNotchMovesABarByItsIncrement) {
    ScrollFixture f(new CScrollView(CRect(0, 0, 100, 100), CRect(0, 0, 100, 1000), 2 | 4, 10));
    f.view->getVerticalScrollbar()->setWheelIncrement(0.01f);
    EXPECT_TRUE(f.frame->onWheel(CPoint(50, 50), kMouseWheelAxisY, -1.0f, 0));
    EXPECT_FLOAT_EQ(f.view->getVerticalScrollbar()->getValue(), 0.01f);
    EXPECT_DOUBLE_EQ(f.view->getScrollOffset().y, 9.0);
    EXPECT_TRUE(f.frame->onWheel(CPoint(50, 50), kMouseWheelAxisY, 1.0f, 0));
    EXPECT_FLOAT_EQ(f.view->getVerticalScrollbar()->getValue(), 0.0f);
    EXPECT_FALSE(f.frame->onWheel(CPoint(50, 50), kMouseWheelAxisY, 1.0f, 0)) << "already at the top";
    EXPECT_FALSE(f.frame->onWheel(CPoint(50, 50), kMouseWheelAxisX, 1.0f, 0)) << "no horizontal bar";
}

// Moves the scroll container's background with the content, as the framework's scrolling
// container does: its background offset is the negated scroll offset.
struct BackgroundFollowing : CScrollView {
    using CScrollView::CScrollView;
    void valueChanged(CControl* control) override {
        CScrollView::valueChanged(control);
        const CPoint o = getScrollOffset();
        getScrollContainer()->setBackgroundOffset(CPoint(-o.x, -o.y));
    }
};

TEST(ScrollView, TheNegatedOffsetMovesTheBackgroundWithTheChildrenOnBothAxes) {
    // A background whose pixel at (x, y) is (x, y, 0).
    auto pattern = makeOwned<CBitmap>(250, 250);
    for (int y = 0; y < 250; ++y)
        for (int x = 0; x < 250; ++x)
            pattern->getImage().setPixelAt(x, y, juce::Colour(uint8_t(x), uint8_t(y), 0));
    ScrollFixture f(new BackgroundFollowing(CRect(0, 0, 100, 100), CRect(0, 0, 250, 250), 1 | 2 | 4, 10));
    f.view->getScrollContainer()->setBackground(pattern.get());
    f.child->setVisible(false);
    for (const auto& [h, v] : {std::pair{0.0f, 0.0f}, std::pair{0.5f, 0.0f}, std::pair{0.0f, 0.5f}, std::pair{1.0f, 0.4f}}) {
        f.setBars(h, v);
        auto context = COffscreenContext::create(f.frame.get(), 200, 200);
        f.frame->render(context.get(), CRect(0, 0, 200, 200));
        context->endDraw();
        for (const CPoint& content : {CPoint(100, 100), CPoint(120, 90), CPoint(160, 150)}) {
            CPoint shown = content;
            f.view->getScrollContainer()->localToFrame(shown);
            if (!CRect(0, 0, 90, 90).pointInside(shown))
                continue;
            const CColor c = pixelAt(*context->getBitmap(), int(shown.x), int(shown.y));
            EXPECT_EQ(c, CColor(uint8_t(content.x), uint8_t(content.y), 0)) << h << "/" << v << " at " << content.x << ","
                                                                             << content.y;
        }
    }
}

struct RecordingDrawer : IScrollbarDrawer {
    std::vector<std::string> calls;
    void drawScrollbarBackground(CDrawContext*, const CRect&, ScrollbarDirection direction, CScrollbar*) override {
        calls.push_back(direction == kVertical ? "vertical background" : "horizontal background");
    }
    void drawScrollbarScroller(CDrawContext*, const CRect& r, ScrollbarDirection direction, CScrollbar*) override {
        calls.push_back((direction == kVertical ? "vertical scroller " : "horizontal scroller ") +
                        std::to_string(int(r.getHeight())));
    }
};

TEST(ScrollView, BarsDrawThroughTheirDrawer) {
    ScrollFixture f(new CScrollView(CRect(0, 0, 100, 100), CRect(0, 0, 100, 400), 2 | 4, 10));
    RecordingDrawer drawer;
    f.view->getVerticalScrollbar()->setDrawer(&drawer);
    auto context = COffscreenContext::create(f.frame.get(), 200, 200);
    f.frame->render(context.get(), CRect(0, 0, 200, 200));
    EXPECT_EQ(drawer.calls, (std::vector<std::string>{"vertical background", "vertical scroller 25"}));
}

} // namespace

namespace {

// A bar 100 long over content four times the visible extent: the scroller is 25 long and
// travels 75.
TEST(Scrollbar, DragsLikeADesktopBar) {
    struct Case {
        const char* name;
        float start;
        CCoord press;
        CCoord move;  // -1: no move
        float expected;
    };
    const Case cases[] = {
        // Grabbed 20 below the scroller's start, moved 30 down: the start follows by 30.
        {"grab and drag", 0.0f, 20, 50, 30.0f / 75.0f},
        // Grabbed at its middle: pressing alone moves nothing.
        {"grab only", 0.4f, 42, -1, 0.4f},
        {"drag past the end", 0.0f, 5, 500, 1.0f},
        {"drag past the start", 0.5f, 45, -300, 0.0f},
        // The track below / above the scroller: one page (100 of the 300 hidden).
        {"track below", 0.0f, 90, -1, 1.0f / 3.0f},
        {"track above", 1.0f, 10, -1, 2.0f / 3.0f},
        // A move after a press on the track drags nothing.
        {"track then move", 0.0f, 90, 10, 1.0f / 3.0f},
    };
    for (const Case& c : cases) {
        struct Counting : CControlListener {
            void valueChanged(CControl*) override { ++changes; }
            int changes = 0;
        } listener;
        CScrollbar bar(CRect(0, 0, 10, 100), &listener, 0, CScrollbar::kVertical);
        bar.setExtents(400, 100);
        bar.setValue(c.start);
        CPoint press(5, c.press);
        EXPECT_EQ(bar.onMouseDown(press, CButtonState(kLButton)), kMouseEventHandled) << c.name;
        if (c.move != -1) {
            CPoint to(5, c.move);
            bar.onMouseMoved(to, CButtonState(kLButton));
        }
        CPoint up(5, 0);
        bar.onMouseUp(up, CButtonState(kLButton));
        EXPECT_NEAR(bar.getValue(), c.expected, 1e-6) << c.name;
        EXPECT_EQ(listener.changes > 0, c.expected != c.start) << c.name;
    }
}

} // namespace

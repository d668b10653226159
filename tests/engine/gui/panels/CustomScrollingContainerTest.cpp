// The scrolling panel: clicks on children and on empty space, bars after initialisation, the
// scaled bar width, scrolling from scripts and transparency from the background colour.
#include <gtest/gtest.h>

#include "engine/gui/panels/CustomScrollingContainer.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/toolkit/CScrollbar.h"
#include "tests/engine/gui/panels/PanelFixture.h"

namespace {

using namespace zorv::gui;

// Exercises a scrolling panel that scripts create from style keys, with clicks sent straight to
// the native view. The style has to be in place before the panel is created, since size, bar width
// and background come from it. One test follows clicks to a child or to the panel's own callback,
// the other scrolls by script and checks the resulting offset.
class ScrollingPanel : public zorv::test::PanelFixture {};

TEST_F(ScrollingPanel, ChildrenTakeTheirClicksAndEmptySpaceCallsTheScript) {
    useStyle("Scroller.size=100x100\nScroller.scrollbarWidth=12\nScroller.backgroundColor=#FF000080\n");
    // The scale is in force while the panel is created, so its bar width becomes 12 * 1.5 = 18.
    // The panel keeps that width after the scale goes back to 1 below.
    Halvern::GuiProperties::setScaling("", 1.5f);
    js("var s = new ScrollingPanel('Scroller'); window.addView(s); var log = [];"
       "s.whenClick = function () { log.push('panel'); };"
       "var c = new TestControl('ScrolledChild', -1); s.addView(c); c.whenClick = function () { log.push('child'); };");
    Halvern::GuiProperties::setScaling("", 1.0f);
    auto* panel = native<Halvern::CustomScrollingContainer>("s");
    EXPECT_EQ(panel->getScrollbarWidth(), 18.0);
    EXPECT_EQ(js("s.hasHorizontalScrollbar + ',' + s.hasVerticalScrollbar"), "true,true");
    EXPECT_TRUE(panel->isTransparent());
    // Mouse points are given in the coordinates of the panel's parent, so the panel's own corner
    // is added to each.
    const CPoint origin = panel->getViewSize().getTopLeft();
    CPoint onChild = origin + CPoint(5, 5);
    panel->onMouseDown(onChild, CButtonState(kLButton));
    CPoint empty = origin + CPoint(60, 60);
    EXPECT_EQ(panel->onMouseDown(empty, CButtonState(kLButton)), kMouseEventHandled);
    EXPECT_EQ(js("log.join()"), "child,panel");
    js("s.hasHorizontalScrollbar = false;");
    EXPECT_EQ(panel->getStyle() & 1, 0);
}

TEST_F(ScrollingPanel, VerticalScrollOneShowsTheEnd) {
    useStyle("ScrollEnd.size=100x100\nScrollEnd.backgroundColor=#00FF00FF\n");
    js("var s = new ScrollingPanel('ScrollEnd'); window.addView(s); s.setContainerSize(100, 400);"
       "s.verticalScroll = 1;");
    auto* panel = native<Halvern::CustomScrollingContainer>("s");
    EXPECT_EQ(js("s.verticalScroll"), "1");
    // The content is 400 high in a panel of 100, so the end lies about 300 down; the bound of 200
    // leaves room for the bars.
    EXPECT_GT(panel->getScrollOffset().y, 200.0) << "the content moved towards its end";
    EXPECT_FALSE(panel->isTransparent());
}

} // namespace

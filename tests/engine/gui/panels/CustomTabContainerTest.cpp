// The tab container: tabs asked for while detached, shown on attachment, ignored indices,
// removal of the shown tab, the order in which a destroyed container lets its tabs go, and the
// default background.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/panels/CustomTabContainer.h"
#include "tests/engine/gui/panels/PanelFixture.h"

namespace {

using namespace zorv::gui;
using zorv::test::TestControl;

// Follows the tabs of a container through showing, switching, removal and destruction. The
// container keeps a list of all its tabs, but just the active one is a child view, and only while
// the container is attached; ordinary children stay in place beside it. Tests therefore compare
// the number of tabs with the number of child views, and count deletions to see which tabs were
// freed.
class TabbedPanel : public zorv::test::PanelFixture {
protected:
    // Registers the container without adding it to the window, so it starts detached. The script
    // globals tabs, pages and plain are what the tests work with afterwards.
    void makeTabs() {
        js("var tabs = new TabbedPanel('Tabs'); window.registerView(tabs); var pages = [];"
           "for (var i = 0; i < 3; i++) { pages.push(new TestControl('Page', -1)); tabs.addTab(pages[i]); }"
           "var plain = new TestControl('Plain', -1); tabs.addView(plain);");
    }
};

TEST_F(TabbedPanel, ATabAskedForWhileDetachedIsShownOnAttachment) {
    makeTabs();
    auto* tabs = native<Halvern::CustomTabContainer>("tabs");
    // The index is remembered at once, but no page becomes a child before the container is
    // attached.
    EXPECT_EQ(js("tabs.activeTab = 2; tabs.activeTab + ',' + tabs.numTabs"), "2,3");
    EXPECT_EQ(tabs->getNbViews(), 1) << "only the ordinary child";
    js("window.addView(tabs);");
    EXPECT_EQ(tabs->getNbViews(), 2);
    EXPECT_EQ(js("pages[2].getParent() === tabs && pages[0].getParent() === null"), "true");
    // 2 is the tab already shown, and -1 and 3 lie outside the range 0 to 2; none of them changes
    // the view tree.
    for (const char* ignored : {"2", "-1", "3"})
        EXPECT_EQ(js(std::string("tabs.activeTab = ") + ignored + "; tabs.activeTab"), "2") << ignored;
    EXPECT_EQ(tabs->getNbViews(), 2);
    EXPECT_EQ(js("tabs.activeTab = 0; (pages[0].getParent() === tabs) + ',' + (pages[2].getParent() === null)"),
              "true,true");
    EXPECT_EQ(js("String(tabs.getTab(-1)) + ',' + String(tabs.getTab(3)) + ',' + (tabs.getTab(1) === pages[1])"),
              "null,null,true");
}

TEST_F(TabbedPanel, RemovingTheShownTabTakesItOutOfTheList) {
    makeTabs();
    const int before = TestControl::deleted;
    // Removing the shown page also deletes it, and the list closes the gap: pages[2] moves from
    // index 2 to index 1.
    js("window.addView(tabs); tabs.activeTab = 1; tabs.removeView(pages[1]);");
    EXPECT_EQ(TestControl::deleted - before, 1);
    EXPECT_EQ(js("tabs.numTabs + ',' + (tabs.getTab(1) === pages[2])"), "2,true");
    EXPECT_EQ(errorOf("pages[1].x"), "ReferenceError: Invalid native object for 'this'");
    // Clears the child views, not the list of tabs. pages[0] is shown and goes together with
    // plain, which makes 3 deletions in all; pages[2] is hidden and remains as the one tab left.
    js("tabs.activeTab = 0; tabs.removeAll();");
    EXPECT_EQ(TestControl::deleted - before, 3) << "the shown tab and the plain child";
    EXPECT_EQ(js("tabs.numTabs"), "1");
}

// A tab that writes down when it leaves the view tree and when it is freed.
class LoggedTab : public CView {
public:
    // The log is held by reference and written to from the destructor, so it has to outlive the
    // tab.
    LoggedTab(std::vector<std::string>& log, int id) : CView(CRect(0, 0, 10, 10)), log(log), id(id) {}
    ~LoggedTab() override { log.push_back("free " + std::to_string(id)); }
    bool removed(CView* parent) override {
        log.push_back("leave " + std::to_string(id));
        return CView::removed(parent);
    }

private:
    std::vector<std::string>& log;
    int id;
};

TEST_F(TabbedPanel, ADestroyedContainerReleasesEachTabOnceInIndexOrder) {
    std::vector<std::string> log;
    js("var tabs = new TabbedPanel('Tabs'); window.addView(tabs);");
    auto* tabs = native<Halvern::CustomTabContainer>("tabs");
    for (int id = 1; id <= 3; ++id)
        tabs->appendTab(new LoggedTab(log, id));
    tabs->setActiveTab(1);
    ASSERT_EQ(tabs->getNbViews(), 1);
    tabs->remember();  // kept past its removal from the window, which detaches the shown tab
    js("window.removeView(tabs); tabs = null;");
    // Drops the entries made while the container left the window, so that the log holds just what
    // its destruction causes.
    log.clear();
    tabs->forget();
    // The second tab is the shown one, so it leaves the view tree before it is freed. The hidden
    // tabs have no parent to leave and are simply freed.
    EXPECT_EQ(log, (std::vector<std::string>{"free 1", "leave 2", "free 2", "free 3"}));
}

TEST_F(TabbedPanel, BackgroundDefaultsToMagenta) {
    useStyle("TabsColoured.backgroundColor=#102030\n");
    js("var plainTabs = new TabbedPanel('TabsPlain'); window.addView(plainTabs);"
       "var coloured = new TabbedPanel('TabsColoured'); window.addView(coloured);");
    EXPECT_EQ(native<Halvern::CustomTabContainer>("plainTabs")->getBackgroundColor(), CColor(255, 0, 255, 255));
    // The hexadecimal pairs 10, 20 and 30 are 16, 32 and 48; without an alpha pair the colour is
    // opaque.
    EXPECT_EQ(native<Halvern::CustomTabContainer>("coloured")->getBackgroundColor(), CColor(16, 32, 48, 255));
}

} // namespace

// Items destroyed from inside their own callbacks ("onTimer", "whenClick", "whenDeleted"
// calling destroy() or their parent's removeAll) are deleted once, after the callback;
// "whenDeleted" sees the whole item; no modal, mouse-down or drag pointer keeps a dead item; an
// unowned item's script object is cut off when it goes.
// Meant for the sanitizer builds: a second deletion or a late use is a failure there.
#include <gtest/gtest.h>

#include "framework/gui/toolkit/CFrame.h"
#include "tests/engine/gui/panels/PanelFixture.h"

namespace {

using namespace zorv::gui;
using zorv::test::TestControl;

class PanelItemLifetime : public zorv::test::PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        before = TestControl::deleted;
        js("var p = new Panel('LifetimePanel'); window.addView(p);"
           "var c = new TestControl('Mortal', -1); p.addView(c); var log = [];");
    }
    int deletions() const { return TestControl::deleted - before; }
    int before = 0;
};

TEST_F(PanelItemLifetime, DestroyInsideOnTimer) {
    js("c.onTimer = function () { c.destroy(); log.push('tick'); return true; }; c.addTimer(10);");
    advance(100);
    advance(100);
    EXPECT_EQ(deletions(), 1);
    EXPECT_EQ(js("log.join()"), "tick") << "the timer ended with the item";
    EXPECT_EQ(errorOf("c.value"), "ReferenceError: Invalid native object for 'this'");
}

TEST_F(PanelItemLifetime, DestroyInsideWhenClick) {
    js("c.whenClick = function () { c.destroy(); log.push('click ' + this.className); };"
       "c.whenRelease = function () { log.push('release'); };");
    js("c.click();");
    EXPECT_EQ(deletions(), 1);
    EXPECT_EQ(js("log.join()"), "click Mortal,release") << "the click's release still reaches the held item";
}

TEST_F(PanelItemLifetime, WhenDeletedSeesTheWholeItemAndMayDestroyAgain) {
    js("var d = new TestControl('Sibling', -1); p.addView(d);"
       "c.wantDeleteNotifications = true;"
       "c.whenDeleted = function () { log.push(this.className + ' ' + this.width); this.destroy(); p.removeAll(); };");
    js("c.destroy();");
    EXPECT_EQ(deletions(), 2) << "the item once, and the sibling its removeAll released";
    EXPECT_EQ(js("log.join()"), "Mortal 20");
    js("var e = new TestControl('Last', -1); p.addView(e); e.wantDeleteNotifications = true;"
       "e.whenDeleted = function () { p.removeAll(); e.destroy(); log.push('gone'); };");
    js("p.removeAll();");
    EXPECT_EQ(deletions(), 3);
}

TEST_F(PanelItemLifetime, AutomationCallbacksMayDestroyControlsOfTheirParameter) {
    js("var a = new TestControl('AutoA', 5); var b = new TestControl('AutoB', 5); p.addView(a); p.addView(b);"
       "a.wantAutomationNotifications = true; a.whenAutomated = function () { a.destroy(); b.destroy(); };");
    initRoot();
    root->parameterChanged(5, 0.5f);
    EXPECT_EQ(deletions(), 2);
    EXPECT_EQ(root->getParameterControls().count(5), 0u);
}

TEST_F(PanelItemLifetime, NoPointerKeepsADeadItem) {
    auto frame = makeOwned<CFrame>(CRect(0, 0, 300, 300), nullptr);
    frame->addView(root);
    js("c.setModal();");
    EXPECT_EQ(frame->getModalView(), static_cast<CView*>(native("c")->getView()));
    js("var loose = new TestControl('Loose', -1); window.registerView(loose); loose.setModal(); c.startDrag();");
    EXPECT_EQ(frame->getModalView(), static_cast<CView*>(native("c")->getView())) << "a view outside the frame";
    js("c.destroy();");
    EXPECT_EQ(deletions(), 1);
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_EQ(root->getDragPackage().item, nullptr);
    EXPECT_EQ(root->getDragPackage().view, nullptr);
    frame->removeView(root, false);
}

// An item no container adopted has no owner; its "destroy" still cuts its script object off,
// and so does its release with an unowned panel that holds it.
TEST_F(PanelItemLifetime, AnUnownedItemsScriptObjectIsCutOffWhenItGoes) {
    js("var u = new TestControl('Loose', -1); u.destroy();");
    EXPECT_EQ(deletions(), 1);
    EXPECT_EQ(errorOf("u.value"), "ReferenceError: Invalid native object for 'this'");
    js("var q = new Panel('LoosePanel'); var v = new TestControl('Inside', -1); q.addView(v); q.destroy();");
    EXPECT_EQ(deletions(), 2);
    EXPECT_EQ(errorOf("v.value"), "ReferenceError: Invalid native object for 'this'");
    EXPECT_EQ(errorOf("q.width"), "ReferenceError: Invalid native object for 'this'");
}

} // namespace

// The panel root on a real engine: values between controls of one parameter, the outer
// listener and the host, "whenAutomated", the style-sheet filter, the registry, file types of
// the file selector, the initial size, and the teardown (every item deleted once, "window" cut
// off).
#include <gtest/gtest.h>

#include <cstring>

#include "framework/gui/GuiProperties.h"
#include "tests/support/gui/ScriptedToolkitDriver.h"

#include "tests/engine/gui/panels/PanelFixture.h"

namespace {

using namespace zorv::gui;
using zorv::test::TestControl;

// Checks how the panel root passes values between the controls of one parameter, the host and the
// outer listener, and how it keeps and finally deletes its items. Scripts add controls through
// window, initRoot() then registers them by tag, and a change enters through valueChanged() for
// the user or parameterChanged() for the host. Both reach the controls that share the tag, but the
// user's path also informs the outer listener. Other tests cover style files, file types and the
// initial size.
class PanelRoot : public zorv::test::PanelFixture {};

TEST_F(PanelRoot, ControlsOfOneParameterFollowEachOther) {
    engine->setParameter(3, 0.5f);
    js("var a = new TestControl('Twin', 3); var b = new TestControl('Twin', 3); window.addView(a); window.addView(b);"
       "var automated = []; b.wantAutomationNotifications = true;"
       "b.whenAutomated = function (v) { automated.push(v); };");
    initRoot();
    TestControl* a = native<TestControl>("a");
    TestControl* b = native<TestControl>("b");
    EXPECT_FLOAT_EQ(b->getValue(), 0.5f);
    const int bSets = b->valueSets;
    // The qualified call runs the base class setter and not an override in TestControl. It changes
    // the value without telling the root, so valueChanged() below is the one notification.
    a->CControl::setValue(0.75f);
    const int aSets = a->valueSets;
    root->valueChanged(a);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(listener.lastTag, 3);
    EXPECT_FLOAT_EQ(b->getValue(), 0.75f);
    EXPECT_EQ(b->valueSets, bSets + 1);
    EXPECT_EQ(a->valueSets, aSets) << "the turned control is not set again";
    EXPECT_EQ(js("automated.length"), "0") << "a user change is no automation";

    // A host change goes to both controls and to b's whenAutomated, while the listener count stays
    // at 1. That keeps a value from the host from being sent back to it.
    root->parameterChanged(3, 0.25f);
    EXPECT_FLOAT_EQ(a->getValue(), 0.25f);
    EXPECT_EQ(js("automated.join()"), "0.25");
    EXPECT_EQ(listener.changes, 1) << "host changes do not flow back";
    const int before = b->valueSets;
    // No control has tag 7, so neither b's value nor its script callback is touched.
    root->parameterChanged(7, 1.0f);
    EXPECT_EQ(b->valueSets, before);
    EXPECT_EQ(js("automated.length"), "1");
}

// A control that a script bound ("vstParameter") before the root's registration of the
// controls is in the table once: its destruction leaves no entry behind for host changes to reach.
TEST_F(PanelRoot, AControlBoundBeforeTheRegistrationIsInTheTableOnce) {
    // c enters the table when the script binds it, d when the root registers its controls.
    js("var c = new TestControl('EarlyBound', -1); window.addView(c); c.vstParameter = 3;"
       "var d = new TestControl('Registered', 3); window.addView(d);");
    initRoot();
    // The repeated call must not add anyone twice: the count for tag 3 stays at 2, one entry each
    // for c and d.
    initRoot();
    EXPECT_EQ(root->getParameterControls().count(3), 2u);
    js("c.destroy();");
    ASSERT_EQ(root->getParameterControls().count(3), 1u);
    root->parameterChanged(3, 0.5f);
    EXPECT_FLOAT_EQ(native<TestControl>("d")->getValue(), 0.5f);
}

TEST_F(PanelRoot, StyleSheetFilterRegistryAndInitialSize) {
    for (const char* accepted : {"PC", "pc2", "", "style"})
        EXPECT_TRUE(root->acceptStyleSheet(accepted)) << accepted;
    // The comparison is exact and minds the case: "pc" is refused although "PC" and "pc2" pass.
    EXPECT_FALSE(root->acceptStyleSheet("pc"));
    js("var a = new TestControl('Same', -1); var b = new TestControl('Other', -1); var c = new TestControl('Same', -1);"
       "window.addView(a); window.addView(b); window.addView(c);");
    // The lookup returns the items of that name in the order they were added, so a comes before c
    // and b is left out.
    EXPECT_EQ(js("var s = window.getControls('Same'); s.length + ',' + (s[0] === a) + ',' + (s[1] === c)"), "2,true,true");
    EXPECT_EQ(js("window.getControls('Nobody').length"), "0");
    // The fraction is cut off, not rounded: 800.7 is reported as 800.
    root->setViewSize(CRect(0, 0, 800.7, 600), false);
    initRoot();
    EXPECT_EQ(js("window.initialWidth + 'x' + window.initialHeight"), "800x600");
    // The default applies to items created after it is set, so it has to come before the new
    // control.
    js("window.defaultWantChangesNotifications = false;");
    js("var late = new TestControl('Late', -1); window.addView(late);");
    EXPECT_EQ(js("late.wantChangesNotifications"), "false");
}

TEST_F(PanelRoot, LoadMergesTheAcceptedStyleFiles) {
    // The name of this file is the one the filter refuses, so its key stays unset, while the file
    // in the subfolder is found and merged.
    temp.write("extra/pc.properties", "LoadCheck.fromPc=1\n");
    temp.write("extra/ui/main.properties", "LoadCheck.fromMain=2\n");
    root->load(temp.file("extra"));
    EXPECT_EQ(Halvern::GuiProperties::instance()->getString("LoadCheck.fromMain"), "2");
    EXPECT_EQ(Halvern::GuiProperties::instance()->getString("LoadCheck.fromPc"), "");
    EXPECT_EQ(root->getOwner(), root);
    // A folder that does not exist is passed over without an exception.
    root->load(temp.file("missing"));
}

TEST_F(PanelRoot, FileTypesComeInPairs) {
    // Names and extensions are read two at a time, so the trailing "Any" has no partner and is
    // dropped. The macType field keeps the leading dot; the other type fields lose it.
    const std::vector<VstFileType> types = Halvern::CustomPluginUI::makeFileTypes({"Audio", ".wav", "Any"});
    ASSERT_EQ(types.size(), 1u);
    EXPECT_STREQ(types[0].name, "Audio");
    EXPECT_STREQ(types[0].macType, ".wav");
    EXPECT_STREQ(types[0].dosType, "wav");
    EXPECT_STREQ(types[0].unixType, "wav");
    EXPECT_STREQ(types[0].mimeType1, "wav");
    EXPECT_STREQ(types[0].mimeType2, "wav");
    // Texts are cut to fit their fixed fields with the closing zero: 300 characters become 127,
    // and the extension keeps 7, counted with the dot in macType and without it in dosType. An
    // empty extension still yields an entry.
    const std::vector<VstFileType> cut =
        Halvern::CustomPluginUI::makeFileTypes({std::string(300, 'n'), ".abcdefghij", "Empty", ""});
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(std::strlen(cut[0].name), 127u);
    EXPECT_STREQ(cut[0].macType, ".abcdef");
    EXPECT_STREQ(cut[0].dosType, "abcdefg");
    EXPECT_STREQ(cut[1].dosType, "");
    EXPECT_TRUE(Halvern::CustomPluginUI::makeFileTypes({"Audio"}).empty());
    zorv::test::ScriptedToolkitDriver driver;
    // One answer is queued for two dialogs. The first result loses b.txt, which does not match
    // ".wav"; the second dialog finds no answer left and counts as cancelled.
    driver.fileAnswers.push_back({"/tmp/x/a.wav", "/tmp/x/b.txt"});
    EXPECT_EQ(js("window.showFileSelector('Open', '/tmp/a.wav', 0, ['Audio', '.wav', 'Any'], false).join()"),
              "/tmp/x/a.wav");
    EXPECT_EQ(js("window.showFileSelector('Open', '', 0, [], false).length"), "0") << "cancelled";
}

TEST_F(PanelRoot, TeardownDeletesEveryItemOnceAndCutsOffWindow) {
    const int before = TestControl::deleted;
    // Places items in each kind of home: registered without being shown, in the window, in a shown
    // and a hidden tab, and inside a panel that is itself just registered. The whenDeleted
    // callback calls destroy() on the item being deleted, which must not delete it a second time.
    js("var only = new TestControl('Registered', -1); window.registerView(only);"
       "var shown = new TestControl('Shown', 1); window.addView(shown);"
       "var tabs = new TabbedPanel('TeardownTabs'); window.addView(tabs);"
       "var t0 = new TestControl('Tab', -1); var t1 = new TestControl('Tab', -1); tabs.addTab(t0); tabs.addTab(t1);"
       "tabs.activeTab = 1;"
       "var inner = new Panel('TeardownInner'); window.registerView(inner);"
       "var nested = new TestControl('Nested', -1); inner.addView(nested);"
       "var deleted = []; only.wantDeleteNotifications = true;"
       "only.whenDeleted = function () { deleted.push(this.className); only.destroy(); };");
    initRoot();
    // Three containers or panels would be wrong here: the seven are the two containers, tabs and
    // inner, and the five test controls.
    EXPECT_EQ(root->getNumRegisteredItems(), 7u);
    dropRoot();
    // TestControl counts its own deletions, so the two containers are not among the 5.
    EXPECT_EQ(TestControl::deleted - before, 5);
    EXPECT_EQ(js("deleted.join()"), "Registered");
    // The script objects outlive their native ones, and using them raises an error instead of
    // reaching freed memory.
    EXPECT_EQ(errorOf("window.refreshControls()"), "ReferenceError: Invalid native object for 'this'");
    EXPECT_EQ(errorOf("only.x"), "ReferenceError: Invalid native object for 'this'");
    // Gives the fixture a root again after dropRoot() took its own away.
    makeRoot();
}

} // namespace

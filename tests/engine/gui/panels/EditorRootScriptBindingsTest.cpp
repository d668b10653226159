// The script surface of the panel's root UI ("window"), of the bitmaps a canvas hands out and of
// "MouseObserver": every member with its accepted and rejected types, read-only members and
// declared counts; the items "getControls" hands out (registry order, identity, prototypes);
// "defaultWantChangesNotifications" for later items only; the observer's construction steps.
#include <gtest/gtest.h>

#include <string>

#include "engine/gui/panels/CustomKnob.h"
#include "framework/gui/toolkit/CFrame.h"
#include "tests/engine/gui/panels/PanelFixture.h"
#include "tests/engine/script/ScriptMemberTable.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {
namespace {

using ScriptTest::expectMembers;
using ScriptTest::expectScriptCases;
using ScriptTest::Member;
using namespace zorv::gui;

const char* const kReadOnly = "TypeError: Property does not have getter or setter.";

// A control class that has no script class of its own.
class UnboundControl : public zorv::test::TestControl {
public:
    using TestControl::TestControl;
};

class EditorRootScripts : public zorv::test::PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        // The fraction must be gone in the result: RootMembers expects 320 and 200, where rounding
        // 320.9 would give 321. The size has to be set before initRoot runs, or another size is
        // recorded.
        root->setViewSize(CRect(0, 0, 320.9, 200.2), false);
        initRoot();  // records the initial size
    }
};

TEST_F(EditorRootScripts, RootMembers) {
    // A row gives an accepted input, the value expected back, a rejected input with its error and,
    // for a method, the declared argument count. An empty text leaves that part out, as for
    // refreshControls, which takes no arguments.
    expectMembers(ctx, "window",
                  {
                      {"refreshControls", Member::Method, "", "", "", "", 0},
                      {"getControls", Member::Method, "'Nobody'", "", "1",
                       "TypeError: Argument 0: expected std::string, got number", 1},
                      // A call that is accepted would open a file selector: only the rejections run.
                      {"showFileSelector", Member::Method, "", "", "'t', 'p', 0, 'filter', true",
                       "TypeError: Argument 3: expected array, got string", 5},
                      {"defaultWantChangesNotifications", Member::ReadWrite, "true", "true", "1",
                       "TypeError: Argument 0: expected bool, got number"},
                      {"initialWidth", Member::ReadOnly, "", "320", "", kReadOnly},
                      {"initialHeight", Member::ReadOnly, "", "200", "", kReadOnly},
                  });
    // Arguments are numbered from 0. A wrong element inside the filter array is reported as
    // argument 5, one past the last real argument, and a missing last flag arrives as undefined
    // and is rejected instead of counting as false.
    expectScriptCases(ctx, {
                               {"window.refreshControls()", "undefined"},
                               {"window.showFileSelector(1, 'p', 0, [], true)",
                                "TypeError: Argument 0: expected std::string, got number"},
                               {"window.showFileSelector('t', 'p', 0, ['Text', 7], true)",
                                "TypeError: Argument 5: expected std::string, got number"},
                               {"window.showFileSelector('t', 'p', 0, [])",
                                "TypeError: Argument 4: expected bool, got undefined"},
                               {"Object.getPrototypeOf(Object.getPrototypeOf(window)) === Panel.prototype", "true"},
                               {"Array.isArray(window.getControls('Nobody'))", "true"},
                           });
}

TEST_F(EditorRootScripts, GetControlsHandsOutTheSameObjectsInRegistryOrder) {
    // a and c share a name with b between them, so the look-up must both skip b and keep the order
    // in which the items were added.
    js("var a = new TestControl('Same', -1); var b = new TestControl('Other', -1); var c = new TestControl('Same', -1);"
       "window.addView(a); window.addView(b); window.addView(c);");
    // Made natively, never seen by a script before.
    root->addItem(new UnboundControl("Plain", -1));
    root->addItem(new Halvern::CustomKnob("Dial", 1));
    // The array is built anew for each call, but its elements are the same script objects. The
    // mark row depends on that: 5 is stored through one array and read through another, which
    // would fail if the call made new script objects.
    expectScriptCases(ctx, {
                               {"window.getControls('Nobody').length", "0"},
                               {"window.getControls('Same').length", "2"},
                               {"window.getControls('Same')[0] === a && window.getControls('Same')[1] === c", "true"},
                               {"window.getControls('Same') !== window.getControls('Same')", "true"},  // new arrays
                               {"(window.getControls('Plain')[0].mark = 5, window.getControls('Plain')[0].mark)", "5"},
                               {"Object.getPrototypeOf(window.getControls('Plain')[0]) === "
                                "Object.getPrototypeOf(TestControl.prototype)",
                                "true"},  // the panel item's prototype, not the bound base's
                               {"Object.getPrototypeOf(window.getControls('Dial')[0]) === Knob.prototype", "true"},
                               {"window.getControls('Dial')[0] === window.getControls('Dial')[0]", "true"},
                           });
}

TEST_F(EditorRootScripts, DefaultChangeNotificationsAffectOnlyItemsInitialisedLater) {
    // early joins the root while the default still has its initial value, true, and takes it over.
    js("var early = new TestControl('Early', -1); window.addView(early);");
    EXPECT_EQ(js("window.defaultWantChangesNotifications + ',' + early.wantChangesNotifications"), "true,true");
    // The default is switched off before late is made, so late starts with false, while early
    // keeps the true it already had.
    js("window.defaultWantChangesNotifications = false; var late = new TestControl('Late', -1); window.addView(late);");
    EXPECT_EQ(js("early.wantChangesNotifications + ',' + late.wantChangesNotifications"), "true,false");
}

TEST_F(EditorRootScripts, BitmapHandlesHaveReadOnlySizesInPoints) {
    const std::string dot = writeBitmap("skin/dot.png", 6, 3, CColor(255, 0, 0, 255));
    useStyle("Pic.dot=" + dot + "\n");
    js("var c = new Canvas('Pic', -1); window.addView(c); var bmp = c.getBitmap('dot');");
    // 6 and 3 differ, so swapped width and height would show.
    expectMembers(ctx, "bmp",
                  {
                      {"width", Member::ReadOnly, "", "6", "10", kReadOnly},
                      {"height", Member::ReadOnly, "", "3", "10", kReadOnly},
                  });
    // The failed assignment throws and leaves the 6 in place.
    expectScriptCases(ctx, {{"typeof bmp.width", "number"}, {"bmp.width = 7", kReadOnly}, {"bmp.width", "6"}});
}

class MouseObserverScripts : public EditorRootScripts {
protected:
    // Observers register with a frame, so the root is placed in one before a test runs. The base
    // set-up comes first because the root is used here; the root is then resized to fill the 300
    // by 300 frame.
    void SetUp() override {
        EditorRootScripts::SetUp();
        frame = makeOwned<CFrame>(CRect(0, 0, 300, 300), nullptr);
        root->setViewSize(CRect(0, 0, 300, 300));
        frame->addView(root);
        js("var target = new TestControl('Observed', -1); window.addView(target);");
    }
    void TearDown() override {
        // The root is taken out while the frame still exists, and the frame is let go before the
        // base tear-down runs. The condition covers a root that is already gone.
        if (root != nullptr)
            frame->removeView(root, false);
        frame = nullptr;
        EditorRootScripts::TearDown();
    }
    SharedPointer<CFrame> frame;
};

TEST_F(MouseObserverScripts, ConstructorReadsAUiThenAnItemAndRegistersWithTheFrame) {
    // {} is an object without type information and 5 is no object, hence two different messages.
    // With both arguments wrong, new MouseObserver(5, {}) reports argument 0, so the UI is checked
    // before the item.
    expectScriptCases(ctx, {
                               {"MouseObserver.length", "2"},
                               {"MouseObserver.prototype.forget.length", "0"},
                               {"Object.getPrototypeOf(MouseObserver.prototype) === Object.prototype", "true"},
                               {"new MouseObserver(window, 5)", "TypeError: Argument 1: expected native object, got number"},
                               {"new MouseObserver({}, target)",
                                "TypeError: Argument 0: expected native object (missing type_info)"},
                               {"new MouseObserver(5, {})", "TypeError: Argument 0: expected native object, got number"},
                               {"new MouseObserver(window, {})",
                                "TypeError: Argument 1: expected native object (missing type_info)"},
                           });
    EXPECT_EQ(frame->getNumMouseObservers(), 0u) << "a rejected call makes no observer";
    // null is accepted as the item, unlike {} or 5, and such an observer still registers: the
    // count goes to 2.
    js("var seen = new MouseObserver(window, target); var blind = new MouseObserver(window, null);");
    EXPECT_EQ(frame->getNumMouseObservers(), 2u);
    EXPECT_EQ(js("seen instanceof MouseObserver && blind instanceof MouseObserver"), "true");
    js("blind.forget();");
    EXPECT_EQ(frame->getNumMouseObservers(), 1u) << "forget unregisters from the frame";
    js("seen.forget();");
    EXPECT_EQ(frame->getNumMouseObservers(), 0u);
    // The first forget has ended the link to the native object, so a second call on the same
    // script variable throws instead of unregistering twice.
    EXPECT_EQ(errorOf("seen.forget()"), "ReferenceError: Invalid native object for 'this'");
}

} // namespace
} // namespace ZORV_TEST_FILE

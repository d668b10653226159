// The panel item on a real engine: mouse callbacks, the script timer, values and their
// listener, parameter binding, view properties, forced variants, binding errors, frame
// coordinates, the modifiers of the owner's frame and what "openFile" may open.
#include <gtest/gtest.h>

#include <vector>

#include "engine/gui/panels/CustomContainer.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/gui/toolkit/CFrame.h"
#include "tests/engine/gui/panels/PanelFixture.h"

namespace {

using namespace zorv::gui;
using zorv::test::TestControl;

// Drives a panel item from both sides, through scripts and through its native pointer, and checks
// that they agree. A test builds the item with js(), whose global variables stay available to the
// test's later js() calls, fetches the C++ object with native(), and then sends mouse events,
// timer steps or parameter changes. Where style keys or engine parameters are needed, they are set
// before the item is created. Script callbacks write into arrays or counters that the test reads
// back as text.
class PanelItem : public zorv::test::PanelFixture {};

// One event runs at most one callback, chosen from the whole button mask. The double-click flag
// wins over the plain click, so the first event logs 'double' and no 'click 3,4'. Left and right
// together, or the middle button, match nothing: the answer is false and the log does not grow.
// Shift does not spoil the match, so the fourth event still logs 'click 5,6'.
TEST_F(PanelItem, MouseButtonsChooseOneCallback) {
    js("var c = new TestControl('MouseItem', -1); window.addView(c); var log = [];"
       "c.whenClick = function (x, y) { log.push('click ' + x + ',' + y); };"
       "c.whenDoubleClick = function () { log.push('double'); };"
       "c.whenRightClick = function () { log.push('right'); };"
       "c.whenRelease = function () { log.push('release'); };");
    TestControl* item = native<TestControl>("c");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->notifyMouseDown(kLButton | kDoubleClick, CPoint(3, 4)));
    EXPECT_FALSE(item->notifyMouseDown(kLButton | kRButton, CPoint(3, 4)));
    EXPECT_FALSE(item->notifyMouseDown(kMButton, CPoint(3, 4)));
    EXPECT_TRUE(item->notifyMouseDown(kLButton | kShift, CPoint(5, 6)));
    EXPECT_TRUE(item->notifyMouseDown(kRButton, CPoint(0, 0)));
    EXPECT_TRUE(item->notifyMouseUp(kLButton, CPoint(0, 0)));
    EXPECT_EQ(js("log.join('|')"), "double|click 5,6|right|release");
}

TEST_F(PanelItem, TimerRunsWhileOnTimerAnswersTrue) {
    js("var c = new TestControl('TimerItem', -1); window.addView(c); var ticks = 0; var answer = true;"
       "c.onTimer = function () { ticks++; return answer; }; c.addTimer(100);");
    advance(100);
    advance(100);
    EXPECT_EQ(js("ticks"), "2");
    EXPECT_TRUE(native("c")->isTimerActive());
    // The third step still calls onTimer, which raises ticks to 3, and its answer stops the timer;
    // the fourth step then finds nothing to run.
    js("answer = 1;");
    advance(100);
    advance(100);
    EXPECT_EQ(js("ticks"), "3") << "a number is no boolean: the timer ends";
    EXPECT_FALSE(native("c")->isTimerActive());
}

TEST_F(PanelItem, EqualValuesAreNotSetButAutomatedOnesAreReported) {
    js("var c = new TestControl('ValueItem', 4); window.addView(c);");
    TestControl* item = native<TestControl>("c");
    js("c.value = 0.25;");
    // Taken after the first assignment, as the baseline: neither of the two later writes of 0.25
    // may add to it. 0.25 has an exact float form, so no rounding disturbs the comparison or the
    // text read back.
    const int sets = item->valueSets;
    js("c.value = 0.25; c.setValue(0.25);");
    EXPECT_EQ(item->valueSets, sets);
    EXPECT_EQ(listener.changes, 0);
    js("c.setValueAutomated(0.25);");
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(listener.lastTag, 4);
    EXPECT_EQ(js("c.value"), "0.25");
}

TEST_F(PanelItem, ParameterBindingKeepsTheOffsetAndLoadsTheValue) {
    engine->setParameter(7, 0.75f);
    // The tag is the base parameter plus the offset, so it moves from 3 to 3 + 2 = 5 and ends at 5
    // + 2 = 7. The engine value 0.75 was stored under 7 for that reason.
    js("var c = new TestControl('BoundItem', -1); window.addView(c);"
       "c.vstParameter = 3; c.vstParameterOffset = 2; c.vstParameter = 5;");
    EXPECT_EQ(js("c.vstParameter + ',' + c.vstParameterOffset"), "5,2");
    TestControl* item = native<TestControl>("c");
    EXPECT_EQ(item->getTag(), 7);
    EXPECT_FLOAT_EQ(item->getValue(), 0.75f);
    // The table is keyed by the tag, not by the base. 5 is the final base and also the tag passed
    // through on the way, so a count of 0 there shows that no earlier entry stayed behind.
    ASSERT_EQ(root->getParameterControls().count(7), 1u);
    EXPECT_EQ(root->getParameterControls().count(5), 0u);
    js("c.vstParameter = 2147483647;");
    EXPECT_EQ(item->getTag(), 2147483647) << "the sum is limited, never overflows";
}

TEST_F(PanelItem, AnItemAddedAfterInitialisationFollowsTheHostOnceBound) {
    // Registers the controls present at this moment. The item below comes later, so it takes its
    // first value from the engine but misses host changes until a script binds it.
    initRoot();
    engine->setParameter(2, 0.5f);
    js("var c = new TestControl('LateItem', 2); window.addView(c);");
    TestControl* item = native<TestControl>("c");
    EXPECT_FLOAT_EQ(item->getValue(), 0.5f) << "shows the value when added";
    root->parameterChanged(2, 0.25f);
    EXPECT_FLOAT_EQ(item->getValue(), 0.5f) << "not in the table yet";
    // Writing the parameter enters the item in the table even though its tag is 2 already. The
    // host value has to be sent again, because the first one passed the item by.
    js("c.vstParameter = 2;");
    root->parameterChanged(2, 0.25f);
    EXPECT_FLOAT_EQ(item->getValue(), 0.25f);
}

TEST_F(PanelItem, AlphaIsClampedAndZeroAlphaHides) {
    js("var c = new TestControl('AlphaItem', -1); window.registerView(c);");
    const std::vector<std::pair<const char*, const char*>> cases = {{"2", "1"}, {"-1", "0"}, {"0.5", "0.5"}};
    // Values outside 0 to 1 go to the nearer bound. The write and the read share one script, whose
    // last expression is the result.
    for (const auto& [written, read] : cases)
        EXPECT_EQ(js(std::string("c.alpha = ") + written + "; c.alpha"), read) << written;
    EXPECT_EQ(js("c.alpha = 1; c.visible"), "true");
    EXPECT_EQ(js("c.alpha = 0; c.visible"), "false");
}

TEST_F(PanelItem, AForcedVariantReadsTheKeysOfThatVariant) {
    useStyle("VariantPanel.backgroundColor=#00FF00\nVariantPanel.backgroundColor.pressed=#FF0000\n");
    // The forced variant's name is added to the style key, so the colour comes from
    // "VariantPanel.backgroundColor.pressed", which is red. Clearing the variant leads back to the
    // plain key, which is green.
    js("var p = new Panel('VariantPanel'); window.registerView(p); p.variant = 'pressed';");
    auto* panel = native<Halvern::CustomContainer>("p");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getVariantName(), "pressed");
    EXPECT_EQ(panel->getStyleBackgroundColor(), CColor(255, 0, 0, 255));
    js("p.variant = '';");
    EXPECT_EQ(panel->getStyleBackgroundColor(), CColor(0, 255, 0, 255));
}

TEST_F(PanelItem, BindingErrorsReachTheScript) {
    js("var c = new TestControl('ErrorItem', -1); window.registerView(c);");
    EXPECT_EQ(errorOf("c.className = 'x'"), "TypeError: Property does not have getter or setter.");
    EXPECT_EQ(errorOf("TestControl('x', 1)"), "TypeError: Constructor must be called with new T().");
    EXPECT_EQ(errorOf("Panel('x')"), "TypeError: Constructor must be called with new T().");
    EXPECT_EQ(errorOf("c.x = 'left'"), "TypeError: Argument 0: expected int32_t, got string");
    js("var q = new Panel('ErrorPanel'); window.addView(q);");
    EXPECT_EQ(errorOf("q.addView(plugin)"), "TypeError: Argument 0: wrong type of native object");
    // The refused write above left the name as it was.
    EXPECT_EQ(js("c.className"), "ErrorItem");
}

TEST_F(PanelItem, FrameCoordinatesAddTheParentsOffset) {
    js("var p = new Panel('FramePanel'); window.addView(p); p.x = 100; p.y = 40;"
       "var c = new TestControl('FrameItem', -1); p.addView(c);");
    // The parent's position is added to each coordinate: 100 + 5 = 105 and 40 + 6 = 46.
    EXPECT_EQ(js("c.toFrameX(5) + ',' + c.toFrameY(6)"), "105,46");
    EXPECT_EQ(js("c.getParent() === p"), "true");
}

// The modifier properties read the mouse state of the owner's frame: an item without an owner
// reads false even inside a frame.
TEST_F(PanelItem, ModifiersComeFromTheOwnersFrame) {
    auto frame = makeOwned<CFrame>(CRect(0, 0, 300, 300), nullptr);
    frame->addView(root);
    // c gets its owner through window.addView. u sits in a panel that is put straight into the
    // frame below, so it is in the view tree but has no owner.
    js("var c = new TestControl('OwnedKeys', -1); window.addView(c);"
       "var q = new Panel('LooseKeys'); var u = new TestControl('LooseKey', -1); q.addView(u);");
    frame->addView(native("q")->getView());
    CPoint where(1, 1);
    // The frame learns the modifiers from mouse events, so a move comes before each reading. The
    // control key is the one that isCommandDown reports.
    frame->onMouseMoved(where, CButtonState(kShift | kControl | kAlt));
    EXPECT_EQ(js("[c.isShiftDown, c.isCommandDown, c.isAltDown].join()"), "true,true,true");
    EXPECT_EQ(js("[u.isShiftDown, u.isCommandDown, u.isAltDown].join()"), "false,false,false");
    frame->onMouseMoved(where, CButtonState(kShift));
    EXPECT_EQ(js("[c.isShiftDown, c.isCommandDown, c.isAltDown].join()"), "true,false,false");
    js("q.destroy();");
    // false takes the root out without releasing it, since the root belongs to the fixture and not
    // to this frame.
    frame->removeView(root, false);
}

TEST_F(PanelItem, OpenFileOpensAddressesAndContentOnly) {
    std::vector<std::vector<std::string>> started;
    // Records each argument list instead of starting a program, so the test can tell a refused
    // call from one that got as far as the system.
    const Halvern::SystemSpawner previous = Halvern::setSystemSpawner([&](const std::vector<std::string>& arguments) {
        started.push_back(arguments);
        return true;
    });
    pack.folder.write("pack/manual.txt", "read me");
    js("var c = new TestControl('OpenItem', -1); window.addView(c);");
    const std::string inside = pack.dataFolder() + "pack/manual.txt";
    // Covers an absolute path outside the data folder, an existing file with a shell command
    // behind it, a command substitution, a path that climbs out with "..", a file: address and an
    // empty name. The empty record afterwards shows that each was turned down before the spawner
    // was called.
    for (const std::string& refused :
         {std::string("/etc/passwd"), inside + "; rm -rf /", std::string("$(touch /tmp/x)"),
          pack.dataFolder() + "pack/../../x", std::string("file:///etc/passwd"), std::string("")}) {
        EXPECT_FALSE(native("c")->openFile(refused)) << refused;
    }
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(native("c")->openFile("https://example.org/manual"));
    EXPECT_TRUE(native("c")->openFile(inside));
    ASSERT_EQ(started.size(), 2u);
    // The target is the last argument of the command. For the content file just the name is
    // compared, so the test does not depend on how the path before it is written.
    EXPECT_EQ(started[0].back(), "https://example.org/manual");
    EXPECT_NE(started[1].back().find("manual.txt"), std::string::npos);
    Halvern::setSystemSpawner(previous);
}

} // namespace

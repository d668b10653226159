// The editor shell with a fake host: sizes from the description and the GUI scale, requested
// sizes reaching the frame and the host only at the next idle, the size kept across close and
// re-open, the busy cursor, the wheel and keyboard events of idle, stacked modal views, the
// swallowed second press, and the strategy container's reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/EventHub.h"
#include "framework/core/KeyboardStateMidiProcessor.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/ILayoutStrategy.h"
#include "framework/gui/StrategyContainer.h"
#include "framework/gui/VstEditor.h"
#include "framework/gui/toolkit/Animator.h"
#include "tests/framework/core/VstPluginTestSupport.h"
#include "tests/framework/gui/toolkit/ViewTestSupport.h"
#include "tests/shell/X11TestWindow.h"

namespace {

using Halvern::VstEditor;
using Halvern::VstEditorFrame;
using zorv::gui::CButtonState;
using zorv::gui::CPoint;
using zorv::gui::CRect;
using zorv::gui::CView;
using zorv::test::FakeVstHost;

// A plug-in whose wheels and keyboard block the test sets.
class WheelPlugin : public zorv::test::ProbePlugin {
public:
    using ProbePlugin::ProbePlugin;
    // These starting values are what the first idle reports as "mod 0.000000" and "bend 0.500000",
    // so changing them here changes the log expected by the wheel test.
    float modWheel = 0.0f;
    float pitchBend = 0.5f;
    Halvern::MidiKeyboardState keyboard;
    // Hands out the address of the member, so a test can set the changed flag on the same object
    // that idle looks at and clears.
    Halvern::MidiKeyboardState* getKeyboardState() override { return &keyboard; }
    float getModWheelValue() override { return modWheel; }
    float getPitchBendValue() override { return pitchBend; }
};

// A test first adjusts the description if it needs to, then calls build(), then hostOpen(). SetUp
// builds nothing, because the size in the description has to be in place before the editor exists.
class VstEditorShell : public zorv::test::VstPluginFixture {
protected:
    // The described 800 x 500 is multiplied by the GUI scale of 2, which gives the 1600 x 1000
    // that the tests expect. The minimum of 600 x 400 is used without the scale.
    void SetUp() override {
        VstPluginFixture::SetUp();
        description.set("editorWidth", picojson::value(int64_t(800)));
        description.set("editorHeight", picojson::value(int64_t(500)));
        description.set("editorMinWidth", picojson::value(int64_t(600)));
        description.set("editorMinHeight", picojson::value(int64_t(400)));
        Halvern::GuiProperties::setScaling("", 2.0f);
    }
    // The plug-in goes first, together with its editor. Members are destroyed in reverse order of
    // declaration, so without this reset the parent window `child` would go away while an editor
    // might still be open in it. The scale is set through a static call and outlives the fixture
    // object, so it is put back to 1 for the tests that follow.
    void TearDown() override {
        plugin.reset();
        Halvern::GuiProperties::setScaling("", 1.0f);
    }
    void* hostWindow() { return child.handle(); }

    // Gives the plug-in bare pointers to the fixture's description and parameters, which therefore
    // have to outlive it. `editor` is only a borrowed pointer and is dangling once `plugin` is
    // reset.
    void build() {
        plugin = std::make_unique<WheelPlugin>(FakeVstHost::callback(), nullptr, &description, parameters.get(),
                                               nullptr, clock.function());
        editor = new VstEditor(plugin.get());  // the plug-in owns it
    }
    // Asks for the size the way a host does, through the dispatcher, which writes the address of
    // the rectangle into `rect`. The result stays null if the plug-in does not answer, which the
    // first test checks before it reads the sides.
    ERect* hostRect() {
        ERect* rect = nullptr;
        plugin->dispatcher(effEditGetRect, 0, 0, &rect, 0.0f);
        return rect;
    }
    bool hostOpen() { return plugin->dispatcher(effEditOpen, 0, 0, hostWindow(), 0.0f) == 1; }
    void hostClose() { plugin->dispatcher(effEditClose, 0, 0, nullptr, 0.0f); }
    // Gives null once the editor is closed, since getFrame() is null then. Tests fetch the frame
    // anew for each use instead of keeping a pointer across hostClose().
    VstEditorFrame* frame() { return dynamic_cast<VstEditorFrame*>(editor->getFrame()); }
    // In this host call the index carries the width and the value carries the height. The list
    // covers the calls since the last host.clear(), so a test clears the host before the step it
    // wants to observe.
    std::vector<std::pair<VstIntPtr, VstIntPtr>> sizeWindowCalls() {
        std::vector<std::pair<VstIntPtr, VstIntPtr>> sizes;
        for (const auto& call : host.callsOf(audioMasterSizeWindow))
            sizes.emplace_back(call.index, call.value);
        return sizes;
    }

    std::unique_ptr<WheelPlugin> plugin;
    VstEditor* editor = nullptr;
    // The host's window: a hidden real one on a display (the frame opens its window there);
    // headless the frame works without one.
    zorv::test::x11::HiddenEditorParent child;
};

using Sizes = std::vector<std::pair<VstIntPtr, VstIntPtr>>;

// Follows one resize through its two stages: what changes at the request itself, and what waits
// for idle.
TEST_F(VstEditorShell, ScaledSizeAndUnscaledMinimumReachFrameAndHostAtTheNextIdle) {
    build();
    ERect* rect = hostRect();
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 1600);
    EXPECT_EQ(rect->bottom, 1000);
    EXPECT_TRUE(editor->isInactive());
    ASSERT_TRUE(hostOpen());
    EXPECT_FALSE(editor->isInactive());
    ASSERT_NE(frame(), nullptr);
    EXPECT_EQ(frame()->getViewSize(), CRect(0, 0, 1600, 1000));

    // Drops the calls made while opening, so that the later count holds only those caused by the
    // resize.
    host.clear();
    // On this frame setViewSize is a request and not an immediate change. The 500 x 300 is raised
    // to the minimum of 600 x 400. The rectangle given to the host and the obscurer take the new
    // size at once, while the frame's own size and the call to the host wait for idle.
    frame()->setViewSize(CRect(0, 0, 500, 300));
    EXPECT_EQ(hostRect()->right, 600);
    EXPECT_EQ(hostRect()->bottom, 400);
    EXPECT_EQ(frame()->getViewSize(), CRect(0, 0, 1600, 1000)) << "the frame follows only at idle";
    EXPECT_EQ(frame()->getObscurer()->getViewSize(), CRect(0, 0, 600, 400));
    EXPECT_TRUE(sizeWindowCalls().empty());
    editor->idle();
    EXPECT_EQ(frame()->getViewSize(), CRect(0, 0, 600, 400));
    EXPECT_EQ(sizeWindowCalls(), (Sizes{{600, 400}}));
    // The first idle used up the pending request, so another idle must not ask the host again.
    editor->idle();
    EXPECT_EQ(sizeWindowCalls().size(), 1u) << "only once";
}

// The size a user chose is remembered over a close, but the host is not told of it while the
// editor is closed: it gets the described size, and the remembered one follows as a resize after
// the next open.
TEST_F(VstEditorShell, SizeSurvivesCloseAndReopenAndAbsurdSizesAreBounded) {
    build();
    ASSERT_TRUE(hostOpen());
    frame()->setViewSize(CRect(0, 0, 900, 700));
    editor->idle();
    hostClose();
    EXPECT_TRUE(editor->isInactive());
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(hostRect()->right, 1600) << "a closed editor starts at the described size";
    EXPECT_EQ(hostRect()->bottom, 1000);

    // The host has opened its window for 1600 x 1000, so the remembered 900 x 700 is pending from
    // the start and reaches the host with the first idle, not during the open call.
    host.clear();
    ASSERT_TRUE(hostOpen());
    EXPECT_TRUE(editor->isResizePending());
    EXPECT_TRUE(sizeWindowCalls().empty());
    editor->idle();
    EXPECT_EQ(sizeWindowCalls(), (Sizes{{900, 700}}));

    // A host project's state with sides beyond our limit (and beyond 16 bits).
    picojson::object saved;
    saved["editorWidth"] = picojson::value(int64_t(100000));
    // The low 32 bits of 1 << 40 are all zero, so a value narrowed before the check would look
    // like 0 and end at the minimum. Getting 8192 shows that the limit is applied to the full
    // 64-bit number.
    saved["editorHeight"] = picojson::value(int64_t(1) << 40);
    // A state read while the editor is open takes the same path as a resize of the frame: the
    // rectangle changes at once and the host is asked at the next idle.
    editor->readState(picojson::value(saved));
    EXPECT_EQ(hostRect()->right, 8192);
    EXPECT_EQ(hostRect()->bottom, 8192);
    host.clear();
    editor->idle();
    EXPECT_EQ(sizeWindowCalls(), (Sizes{{8192, 8192}}));
}

// The limit applies after scaling and to each side by itself: 10000 * 2 = 20000 is cut to 8192,
// while the height of 500 * 2 = 1000 stays as it is.
TEST_F(VstEditorShell, DescribedSizeTimesScaleIsBounded) {
    description.set("editorWidth", picojson::value(int64_t(10000)));
    build();
    EXPECT_EQ(hostRect()->right, 8192);
    EXPECT_EQ(hostRect()->bottom, 1000);
}

TEST_F(VstEditorShell, ReadStateWithoutWidthChangesNothingAndMissingHeightTakesTheMinimum) {
    build();
    ASSERT_TRUE(hostOpen());
    // Neither an object without a width nor a value that is no object at all may start a resize or
    // throw, since the state comes from a saved project.
    editor->readState(picojson::value(picojson::object()));
    editor->readState(picojson::value(int64_t(3)));
    EXPECT_FALSE(editor->isResizePending());
    picojson::object widthOnly;
    widthOnly["editorWidth"] = picojson::value(int64_t(1000));
    // A saved size is taken as it stands, without the GUI scale: the width stays 1000 and does not
    // become 2000. The height that is not given falls back to the minimum of 400.
    editor->readState(picojson::value(widthOnly));
    EXPECT_EQ(hostRect()->right, 1000);
    EXPECT_EQ(hostRect()->bottom, 400);

    picojson::value written{picojson::object()};
    // No idle has run since readState, so this also shows that the size written is the requested
    // one, even while the frame has not followed yet.
    editor->writeState(written);
    EXPECT_EQ(written.get("editorWidth").get<int64_t>(), 1000);
    EXPECT_EQ(written.get("editorHeight").get<int64_t>(), 400);
}

// The event can arrive with no frame to put a cursor on. The first raise must do no harm, and it
// is not remembered either: after opening, the cursor is still the default one.
TEST_F(VstEditorShell, BusyShowsTheWaitCursorOnlyWhileOpen) {
    build();
    plugin->getEvents()->stateBusy.raise(true);  // closed: nothing to do
    ASSERT_TRUE(hostOpen());
    EXPECT_EQ(frame()->getCursor(), zorv::gui::kCursorDefault);
    plugin->getEvents()->stateBusy.raise(true);
    EXPECT_EQ(frame()->getCursor(), zorv::gui::kCursorWait);
    plugin->getEvents()->stateBusy.raise(false);
    EXPECT_EQ(frame()->getCursor(), zorv::gui::kCursorDefault);
}

TEST_F(VstEditorShell, SuspendAndResumeMarkTheEditor) {
    build();
    ASSERT_TRUE(hostOpen());
    // The value of this opcode selects the direction: 0 suspends and 1 resumes. An open editor
    // that is suspended counts as inactive, just like a closed one.
    plugin->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
    EXPECT_TRUE(editor->isInactive());
    plugin->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
    EXPECT_FALSE(editor->isInactive());
}

TEST_F(VstEditorShell, FirstIdleReportsBothWheelsThenOnlyChanges) {
    build();
    std::vector<std::string> log;
    // The results of subscribe are kept in locals, so they are gone at the end of the test body,
    // before TearDown destroys the plug-in whose events they belong to.
    auto mod = plugin->getEvents()->modWheelChanged.subscribe([&](float v) { log.push_back("mod " + std::to_string(v)); });
    auto bend = plugin->getEvents()->pitchBendChanged.subscribe([&](float v) { log.push_back("bend " + std::to_string(v)); });
    auto keys = plugin->getEvents()->keyboardStateChanged.subscribe(
        [&](const Halvern::MidiKeyboardState&) { log.push_back("keys"); });
    ASSERT_TRUE(hostOpen());
    editor->idle();
    // The order is part of the check: keyboard first, then modulation wheel, then pitch bend. Both
    // wheels are reported although they still have their starting values, because no earlier
    // report exists to compare them with.
    EXPECT_EQ(log, (std::vector<std::string>{"keys", "mod 0.000000", "bend 0.500000"}));
    EXPECT_FALSE(plugin->keyboard.keyboardChanged.load()) << "idle clears the changed flag";
    log.clear();
    editor->idle();
    EXPECT_TRUE(log.empty());
    // Only the bend and the keyboard flag change here. The modulation wheel keeps its value, so
    // the next idle must leave it out of the log.
    plugin->pitchBend = 0.75f;
    plugin->keyboard.keyboardChanged = true;
    editor->idle();
    EXPECT_EQ(log, (std::vector<std::string>{"keys", "bend 0.750000"}));
}

// The control's tag becomes the parameter index, and its value goes to the host unchanged: 4 in a
// range up to 10 arrives as 4.0 and not as the normalized 0.4. The maximum is raised before the
// value is set, because setValue keeps the value inside the current range.
TEST_F(VstEditorShell, ControlChangesAreAutomatedWithTheControlsValue) {
    build();
    host.clear();
    zorv::gui::CControl control(CRect(0, 0, 10, 10), editor, 2);
    control.setMax(10.0f);
    control.setValue(4.0f);
    editor->valueChanged(&control);
    const auto automations = host.callsOf(audioMasterAutomate);
    ASSERT_EQ(automations.size(), 1u);
    EXPECT_EQ(automations[0].index, 2);
    EXPECT_FLOAT_EQ(automations[0].opt, 4.0f);
}

TEST_F(VstEditorShell, SecondPressWhileAViewTracksIsSwallowed) {
    build();
    ASSERT_TRUE(hostOpen());
    zorv::test::EventLog log;
    frame()->addView(new zorv::test::RecordingView("V", CRect(0, 0, 100, 100), log));
    CPoint where(10, 10);
    EXPECT_EQ(frame()->onMouseDown(where, CButtonState(zorv::gui::kLButton)), zorv::gui::kMouseEventHandled);
    // The view took the first press and is still tracking the mouse. The frame answers the second
    // press itself, with the result that asks for no moves or release, and the view's log must not
    // grow.
    EXPECT_EQ(frame()->onMouseDown(where, CButtonState(zorv::gui::kLButton | zorv::gui::kRButton)),
              zorv::gui::kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(log, (zorv::test::EventLog{"V.down(10,10)"}));
    // Control with the left button stays a left press (the reset gesture here).
    frame()->onMouseUp(where, CButtonState(zorv::gui::kLButton));
    // The release before this ended the tracking, otherwise this press would be swallowed too. The
    // number after # is the button state the view received, with the left button and the control
    // key combined, so the press was not turned into one of another button.
    frame()->platformOnMouseDown(where, CButtonState(zorv::gui::kLButton | zorv::gui::kControl));
    EXPECT_EQ(log.back(), "V.down(10,10)#34");
}

TEST_F(VstEditorShell, StackedModalViews) {
    build();
    ASSERT_TRUE(hostOpen());
    // Gives the frame a size that is easy to centre in. The idle after it is needed, as the frame
    // takes the size only then.
    frame()->setViewSize(CRect(0, 0, 600, 400));
    editor->idle();
    zorv::test::EventLog log;
    auto lower = zorv::gui::makeOwned<zorv::test::RecordingView>("L", CRect(0, 0, 100, 50), log);
    auto upper = zorv::gui::makeOwned<zorv::test::RecordingView>("U", CRect(0, 0, 40, 20), log);
    // Each view has one reference from makeOwned, and remember() adds the one the frame uses. The
    // smart pointers keep the views alive, so their counts can be checked at the end.
    lower->remember();  // the frame takes over these references while showing them
    upper->remember();
    EXPECT_TRUE(frame()->setModalView(lower.get()));
    // In 600 x 400 the left side is (600 - 100) / 2 = 250 and the top is (400 - 50) / 2 = 175.
    EXPECT_EQ(lower->getViewSize(), CRect(250, 175, 350, 225)) << "centred";
    EXPECT_TRUE(frame()->getObscurer()->isAttached());
    EXPECT_FALSE(frame()->setModalView(lower.get())) << "already attached";
    EXPECT_TRUE(frame()->setModalView(upper.get()));
    EXPECT_EQ(frame()->getModalView(), upper.get());

    // Passing null closes the topmost view only. The result is false because another modal view
    // remains, not because the removal failed: the upper view is gone and the lower one is current
    // again.
    EXPECT_FALSE(frame()->setModalView(nullptr)) << "the lower view is still attached";
    upper->forget();  // handed back by the removal
    EXPECT_EQ(frame()->getModalView(), lower.get());
    EXPECT_TRUE(lower->isAttached());
    EXPECT_TRUE(frame()->getObscurer()->isAttached());
    EXPECT_TRUE(frame()->setModalView(nullptr));
    lower->forget();
    EXPECT_EQ(frame()->getModalView(), nullptr);
    // One obscurer serves the whole stack. It stays attached while a modal view is left and goes
    // with the last one.
    EXPECT_FALSE(frame()->getObscurer()->isAttached());
    EXPECT_TRUE(frame()->setModalView(nullptr)) << "nothing to close";
    // A count of 1 is the smart pointer's own reference, so the frame neither kept nor dropped one
    // too many.
    EXPECT_EQ(lower->getNbReference(), 1);
    EXPECT_EQ(upper->getNbReference(), 1);
}

TEST_F(VstEditorShell, ClosingClosesEveryModalView) {
    build();
    ASSERT_TRUE(hostOpen());
    zorv::test::EventLog log;
    auto lower = zorv::gui::makeOwned<zorv::test::RecordingView>("L", CRect(0, 0, 100, 50), log);
    auto upper = zorv::gui::makeOwned<zorv::test::RecordingView>("U", CRect(0, 0, 40, 20), log);
    lower->remember();
    upper->remember();
    ASSERT_TRUE(frame()->setModalView(lower.get()));
    ASSERT_TRUE(frame()->setModalView(upper.get()));
    // The stack is left in place on purpose: the close itself has to take off both views, not only
    // the top one, and hand back a reference for each.
    hostClose();
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_FALSE(lower->isAttached());
    EXPECT_FALSE(upper->isAttached());
    lower->forget();  // both handed back by the close
    upper->forget();
    EXPECT_EQ(lower->getNbReference(), 1);
    EXPECT_EQ(upper->getNbReference(), 1);
}

// Closing ends the running animations first: an animation of a view beside a modal panel hears
// that it was cancelled while the panel is still shown.
TEST_F(VstEditorShell, ClosingEndsAnimationsBeforeTheModalViews) {
    build();
    ASSERT_TRUE(hostOpen());
    zorv::test::EventLog log;
    auto modal = zorv::gui::makeOwned<zorv::test::RecordingView>("M", CRect(0, 0, 100, 50), log);
    modal->remember();
    ASSERT_TRUE(frame()->setModalView(modal.get()));
    CView* moving = zorv::test::addTo<zorv::test::RecordingView>(*frame(), "A", CRect(0, 0, 10, 10), log);
    struct Target : zorv::gui::Animation::IAnimationTarget {
        explicit Target(CView* modal) : modal(modal) {}
        void animationStart(CView*, const std::string&) override {}
        void animationTick(CView*, const std::string&, float) override {}
        // Looks at the modal view inside the callback, since after hostClose() the animation and
        // the panel are both gone and their order could no longer be told.
        void animationFinished(CView*, const std::string&, bool cancelled) override {
            ended = cancelled ? "cancelled" : "finished";
            modalShown = modal->isAttached();
        }
        CView* modal;
        std::string ended;
        bool modalShown = false;
    };
    auto* target = new Target(modal.get());
    // The animator releases its reference when the animation ends. This second one keeps the
    // object alive, so its fields can be read after the close.
    target->remember();  // ours, besides the animator's
    // The long duration keeps the animation running until the close, which therefore has to cancel
    // it. A finished one would report "finished" instead.
    frame()->getAnimator()->addAnimation(moving, "slide", target, new zorv::gui::Animation::LinearTimingFunction(10000));
    hostClose();
    EXPECT_EQ(target->ended, "cancelled");
    EXPECT_TRUE(target->modalShown) << "the animation ended before the modal view closed";
    EXPECT_FALSE(modal->isAttached());
    target->forget();
    modal->forget();  // handed back by the close
}

// A strategy that records what its container tells it.
class RecordingStrategy : public Halvern::ILayoutStrategy {
public:
    using ILayoutStrategy::ILayoutStrategy;
    std::vector<std::string> log;
    // The expected log further down contains no "layout" entry, so adding and removing views must
    // not call this by itself.
    bool layout(CView*) override {
        log.push_back("layout");
        return true;
    }
    void viewAdded(CView*) override { log.push_back("added"); }
    void viewRemoved(CView*) override { log.push_back("removed"); }
    void viewDestroyed(CView*) override { log.push_back("destroyed"); }
    void allViewsRemoved() override { log.push_back("all"); }
};

TEST(StrategyContainer, TellsTheStrategyWhetherARemovalDestroysTheView) {
    using Container = Halvern::StrategyContainer<RecordingStrategy, zorv::gui::CViewContainer>;
    auto container = zorv::gui::makeOwned<Container>(CRect(0, 0, 100, 100));
    EXPECT_TRUE(container->isTypeOf("_containerClass"));
    auto& log = container->getStrategy().log;

    auto* alone = new CView(CRect(0, 0, 10, 10));
    container->addView(alone);
    // No other reference exists, so the strategy hears "destroyed" and `alone` must not be used
    // after this.
    container->removeView(alone, true);  // only the container held it
    auto* held = new CView(CRect(0, 0, 10, 10));
    container->addView(held);
    {
        // These two references keep the view alive through the removal, so the strategy hears
        // "removed". The view ends with the block, when both pointers let go.
        zorv::gui::SharedPointer<CView> caller(held);
        zorv::gui::SharedPointer<CView> another(held);
        container->removeView(held, true);  // lives on
    }
    auto* kept = new CView(CRect(0, 0, 10, 10));
    container->addView(kept);
    // With false the container does not release its reference but leaves it to the caller, which
    // is why forget() has to follow.
    container->removeView(kept, false);
    kept->forget();
    container->addView(new CView(CRect(0, 0, 10, 10)));
    // Removing everything is reported by a single "all" and not by one entry for each view. The
    // null view after it is refused and leaves no entry.
    container->removeAll();
    EXPECT_FALSE(container->addView(static_cast<CView*>(nullptr)));
    EXPECT_EQ(log, (std::vector<std::string>{"added", "destroyed", "added", "removed", "added", "removed", "added",
                                             "all"}));
}

} // namespace

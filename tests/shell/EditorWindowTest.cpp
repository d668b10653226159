// The in-process host's editor window: sizes, opening and closing the effect's editor in an
// embedded X11 window, the idle tick, and size requests of the effect. Tests that need a
// display skip without one (scripts/test.sh runs them under Xvfb).
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/LogLines.h"
#include "shell/VSTPluginWindow.h"
#include "tests/shell/InProcessHostTestSupport.h"
#include "tests/shell/ShellDisplayTest.h"
#include "tests/shell/X11TestWindow.h"
#include "tests/shell/XErrorRecorder.h"

namespace {

using zorv::juce_host::DVKVSTPluginInstance;
using zorv::juce_host::VSTPluginWindow;
using zorv::test::InstrumentScope;
using zorv::test::ShellDisplayTest;
using zorv::test::TestInstrument;
using zorv::test::XErrorRecorder;

int countOf(VstInt32 opcode) {
    int n = 0;
    for (auto op : TestInstrument::log().opcodes())
        n += op == opcode ? 1 : 0;
    return n;
}

TEST(EditorWindowSize, EffectSizesBecomeWindowSizesAtTheDesktopScale) {
    struct Case {
        int w, h;
        float scale;
        int expectedW, expectedH;
    };
    const Case cases[] = {
        {800, 600, 1.0f, 800, 600}, {801, 600, 2.0f, 401, 300}, {801, 601, 1.5f, 534, 401},
        {100, 100, 0.0f, 100, 100},  // a scale that is not above 0 counts as 1
        {-5, 20, 1.0f, 0, 20},
    };
    for (const auto& c : cases) {
        const auto r = VSTPluginWindow::windowSizeForEffectSize(c.w, c.h, c.scale);
        EXPECT_EQ(r.getX(), 0);
        EXPECT_EQ(r.getWidth(), c.expectedW) << c.w << " x " << c.h << " at " << c.scale;
        EXPECT_EQ(r.getHeight(), c.expectedH) << c.w << " x " << c.h << " at " << c.scale;
    }
}

TEST(EditorWindowSize, AnEffectWithoutAnEditorGetsNoWindow) {
    InstrumentScope scope;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(host->hasEditor());
    EXPECT_EQ(host->createEditor(), nullptr);
}

// Shows the host's editor on the (virtual) display; skips without one.
class EditorWindow : public ShellDisplayTest {
protected:
    void SetUp() override {
        ShellDisplayTest::SetUp();
        if (IsSkipped())
            return;
        TestInstrument::config().hasEditor = true;
    }

    void TearDown() override {
        window.reset();
        host.reset();
        ShellDisplayTest::TearDown();
    }

    // Creates the host and its editor as the active editor, and puts it on the desktop.
    void show() {
        host = zorv::test::createTestHost();
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(host->hasEditor());
        window.reset(dynamic_cast<VSTPluginWindow*>(host->createEditorIfNeeded()));
        ASSERT_NE(window, nullptr);
        window->addToDesktop(0);
        window->setVisible(true);
    }

    InstrumentScope scope;
    std::unique_ptr<DVKVSTPluginInstance> host;
    std::unique_ptr<VSTPluginWindow> window;
};

TEST_F(EditorWindow, OpensTheEffectsEditorInAnEmbeddedWindowOfItsSize) {
    struct Case {
        int w, h;
        bool hasRect;
        int expectedW, expectedH;
    };
    const Case cases[] = {
        {400, 300, true, 400, 300},
        {20, 10, true, 32, 32},    // at least 32 x 32
        {0, 100, true, 250, 150},  // an empty rectangle: the default size
        {400, 300, false, 250, 150},
    };
    for (const auto& c : cases) {
        TestInstrument::log().clear();
        TestInstrument::config().editorWidth = c.w;
        TestInstrument::config().editorHeight = c.h;
        TestInstrument::config().editorHasRect = c.hasRect;
        show();
        if (HasFatalFailure())
            return;
        const auto label = juce::String(c.w) + " x " + juce::String(c.h);
        ASSERT_TRUE(window->isShowing()) << label;
        EXPECT_TRUE(window->isEditorOpen()) << label;
        EXPECT_EQ(window->getWidth(), c.expectedW) << label;
        EXPECT_EQ(window->getHeight(), c.expectedH) << label;

        // effEditOpen got the embedded view: an existing X window inside the editor's own.
        ASSERT_EQ(TestInstrument::log().editorParents.size(), 1u) << label;
        EXPECT_EQ(TestInstrument::log().editorParents[0], reinterpret_cast<uintptr_t>(window->getNativeView()));
        EXPECT_TRUE(TestInstrument::log().editorParentsWereWindows[0]);
        auto* peer = window->getPeer();
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(zorv::test::x11::parentOf(TestInstrument::log().editorParents[0]),
                  reinterpret_cast<uintptr_t>(peer->getNativeHandle()));

        // The idle timer runs at 18 to 22 ms while open.
        EXPECT_TRUE(window->isTimerRunning());
        EXPECT_GE(window->getTimerInterval(), 18);
        EXPECT_LE(window->getTimerInterval(), 22);
        window.reset();
        host.reset();
    }
}

TEST_F(EditorWindow, HidingClosesAndShowingReopensWithTheSameView) {
    show();
    ASSERT_TRUE(window->isEditorOpen());
    TestInstrument::log().clear();

    window->setVisible(false);
    EXPECT_FALSE(window->isEditorOpen());
    EXPECT_FALSE(window->isTimerRunning());
    window->setVisible(true);
    EXPECT_TRUE(window->isEditorOpen());

    const auto ops = TestInstrument::log().opcodes();
    const auto close = std::find(ops.begin(), ops.end(), effEditClose);
    const auto open = std::find(ops.begin(), ops.end(), effEditOpen);
    ASSERT_NE(close, ops.end());
    ASSERT_NE(open, ops.end());
    EXPECT_LT(close, open);
    EXPECT_EQ(countOf(effEditClose), 1);
    EXPECT_EQ(countOf(effEditOpen), 1);
    ASSERT_EQ(TestInstrument::log().editorParents.size(), 1u);
    EXPECT_EQ(TestInstrument::log().editorParents[0], reinterpret_cast<uintptr_t>(window->getNativeView()));
}

// The effect's editor windows inside the embedded view whose size is the view's: those the
// embedding adopted (it sizes its client to the view; the test instrument creates its window at
// the effect's own size, smaller than the window's minimum).
std::vector<unsigned long> adoptedEditorWindows(const VSTPluginWindow& window) {
    std::vector<unsigned long> adopted;
    const auto view = reinterpret_cast<uintptr_t>(window.getNativeView());
    int viewWidth = 0, viewHeight = 0;
    if (!zorv::test::x11::windowSize(view, viewWidth, viewHeight))
        return adopted;
    for (const unsigned long editor : zorv::test::x11::childrenOf(view)) {
        int width = 0, height = 0;
        if (zorv::test::x11::windowSize(editor, width, height) && width == viewWidth && height == viewHeight)
            adopted.push_back(editor);
    }
    return adopted;
}

TEST_F(EditorWindow, AnEditorClosedBeforeItsWindowWasAdoptedIsNeverAddressedOnceGone) {
    // Opened and closed again within one pass of the message loop, the effect's window is gone
    // before the embedding handles the event that announces it; adopting it then addressed a
    // window that no longer exists (BadWindow on the host's connection, every time).
    TestInstrument::config().editorWidth = 20;  // the window is 32 x 32: the embedding resizes
    TestInstrument::config().editorHeight = 10;
    struct Case {
        const char* name;
        bool destroyWindow;  // else hidden and shown again
    };
    for (const Case c : {Case{"hidden right after showing", false}, Case{"destroyed right after showing", true}}) {
        SCOPED_TRACE(c.name);
        show();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(pumpUntil([&] { return adoptedEditorWindows(*window).size() == 1; }));
        XErrorRecorder recorder;
        for (int round = 0; round < 5; ++round) {
            window->setVisible(false);
            window->setVisible(true);
            ASSERT_TRUE(window->isEditorOpen());
        }
        if (c.destroyWindow) {
            window.reset();
        } else {
            window->setVisible(false);
            window->setVisible(true);
            // The last editor, left open, is adopted: closing dropped only the windows it closed.
            EXPECT_TRUE(pumpUntil([&] { return adoptedEditorWindows(*window).size() == 1; }));
        }
        zorv::testhost::HostSession::pumpMessages(200);
        const std::vector<std::string> errors = recorder.recorded();
        EXPECT_TRUE(errors.empty()) << errors.size() << " X errors, the first: " << errors.front();
        window.reset();
        host.reset();
    }
}

TEST_F(EditorWindow, AWindowMadeInTheViewAndGoneByTheEditorsCloseIsNeverAdopted) {
    // An effect may make a window in the view after effEditOpen returned (a late or second
    // window of its editor); one destroyed again before the embedding handled its announcement,
    // with the editor then closed, must not be adopted afterwards.
    show();
    ASSERT_TRUE(window->isEditorOpen());
    XErrorRecorder recorder;
    zorv::test::x11::WindowConnection effectsConnection;
    const auto view = reinterpret_cast<uintptr_t>(window->getNativeView());
    for (int round = 0; round < 3; ++round) {
        const unsigned long late = effectsConnection.createChild(view, 10, 10);
        ASSERT_NE(late, 0u);
        effectsConnection.destroy(late);
    }
    window->setVisible(false);
    ASSERT_FALSE(window->isEditorOpen());
    zorv::testhost::HostSession::pumpMessages(200);
    const std::vector<std::string> errors = recorder.recorded();
    EXPECT_TRUE(errors.empty()) << errors.size() << " X errors, the first: " << errors.front();
}

TEST_F(EditorWindow, IdleTicksSendEditorIdleOnlyWhenShowingAndNeverNested) {
    show();
    ASSERT_TRUE(window->isEditorOpen());
    TestInstrument::log().clear();

    window->timerCallback();
    EXPECT_EQ(TestInstrument::log().editorIdles, 1);

    // A tick that arrives while an editor idle is in progress (here: from inside it) is skipped.
    int nestedTicks = 0;
    TestInstrument::config().onEditorIdle = [&] {
        ++nestedTicks;
        window->timerCallback();
    };
    window->timerCallback();
    EXPECT_EQ(nestedTicks, 1);
    EXPECT_EQ(TestInstrument::log().editorIdles, 2);
    TestInstrument::config().onEditorIdle = nullptr;

    window->setVisible(false);
    window->timerCallback();
    EXPECT_EQ(TestInstrument::log().editorIdles, 2);
}

TEST_F(EditorWindow, SizeRequestsOfTheEffectResizeTheWindow) {
    show();
    ASSERT_TRUE(window->isEditorOpen());
    auto* instrument = TestInstrument::fromEffect(host->getEffect());
    ASSERT_NE(instrument, nullptr);

    EXPECT_TRUE(instrument->resizeEditor(640, 480));
    EXPECT_EQ(window->getWidth(), 640);
    EXPECT_EQ(window->getHeight(), 480);

    // From another thread the resize waits for the message manager lock; this thread pumps.
    std::atomic<bool> done{false};
    bool answered = false;
    std::thread other([&] {
        answered = instrument->resizeEditor(500, 200);
        done = true;
    });
    zorv::test::pumpUntil(done);
    other.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(window->getWidth(), 500);
    EXPECT_EQ(window->getHeight(), 200);
}

TEST_F(EditorWindow, KeysGoToTheEffectOnlyWhenItWantsThem) {
    for (const bool wantsKeys : {false, true}) {
        TestInstrument::config().editorWantsKeys = wantsKeys;
        show();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(window->keyPressed(juce::KeyPress('a')), wantsKeys);
        EXPECT_EQ(window->keyStateChanged(true), wantsKeys);
        window.reset();
        host.reset();
    }
}

TEST_F(EditorWindow, DestroyingAShownWindowClosesTheEditorOnceAndSaysSo) {
    show();
    ASSERT_TRUE(window->isEditorOpen());
    EXPECT_EQ(host->getActiveEditor(), window.get());
    TestInstrument::log().clear();

    {
        Halvern::ScopedLogCapture capture;
        window.reset();
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"Closing VST UI: Zorv Test Sine"});
    }
    EXPECT_EQ(countOf(effEditClose), 1);
    EXPECT_EQ(host->getActiveEditor(), nullptr);
    EXPECT_TRUE(VSTPluginWindow::getOpenWindows().isEmpty());
}

TEST_F(EditorWindow, BroughtToFrontMovesToTheEndOfTheListAndTellsTheEffect) {
    show();
    auto secondHost = zorv::test::createTestHost();
    ASSERT_NE(secondHost, nullptr);
    std::unique_ptr<VSTPluginWindow> second(dynamic_cast<VSTPluginWindow*>(secondHost->createEditorIfNeeded()));
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(VSTPluginWindow::getOpenWindows().getLast(), second.get());

    TestInstrument::log().clear();
    window->toFront(false);
    EXPECT_EQ(VSTPluginWindow::getOpenWindows().getLast(), window.get());
    EXPECT_GE(countOf(effEditTop), 1);
    second.reset();
    secondHost.reset();
}

} // namespace

// The product's editor: the engine's editor (Dvk::EngineEditor) that the product installs, at the
// factory description's 1000 x 828, showing the factory pack's front panel (an inert engine: the
// product's name and version and why it is inert). On a display (Xvfb in CI; skipped without
// one) the product in process and as the VST3 bundle opens it: the engine's frame is a child
// window filling the host's embedded window at the panel's size and shows the panel (its
// backdrop, its title bar, a section and a knob, as in the panel's reviewed off-screen picture
// tests/engine/gui/panels/goldens/factory-front-panel.png), closing and re-opening work, no X errors, a control
// of the panel reaches the host's parameter with its edit gesture, an alert kept while the
// plug-in was created shows on the panel, and rendering while the editor is open and idling
// allocates nothing on the audio thread.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/gui/EditorAlertView.h"
#include "engine/gui/EngineEditor.h"
#include "engine/gui/frontend/DvkFrontEndPluginUI.h"
#include "engine/gui/frontend/FrontEndEditor.h"
#include "engine/script/EngineVst.h"
#include "framework/core/Alerts.h"
#include "framework/gui/toolkit/CControl.h"
#include "framework/gui/toolkit/CFrame.h"
#include "shell/DeferredAlerts.h"
#include "shell/VSTPluginWindow.h"
#include "shell/product/ProcessorFactory.h"
#include "tests/shell/ProductTestPack.h"
#include "tests/shell/ShellDisplayTest.h"
#include "tests/shell/X11TestWindow.h"
#include "tests/shell/XErrorRecorder.h"
#include "tests/support/AllocationCounter.h"
#include "tools/testhost/HostSession.h"
#include "tools/testhost/WindowCapture.h"
#include "tools/testhost/XWindows.h"

namespace {

using zorv::juce_host::DVKVSTPluginInstance;
using zorv::juce_host::VSTPluginWindow;
using zorv::test::engineOf;
using zorv::test::FactoryPackHome;
using zorv::test::ProductDataHome;
using zorv::test::ShellDisplayTest;
using zorv::test::XErrorRecorder;
namespace x11 = zorv::test::x11;

constexpr int kWidth = 1000;
constexpr int kHeight = 828;

// Colours and places of the factory front panel (content/ui), read from its reviewed off-screen
// picture: the backdrop (a gradient: its colour at the bottom right and at the left edge's
// middle), the title bar, the "Amp" section and the middle of the first knob ("Level").
constexpr uint32_t kBackdropBottomRight = 0x171C24;
constexpr uint32_t kBackdropLeft = 0x171C24;
constexpr uint32_t kTitleBar = 0x262E3A;
constexpr uint32_t kSection = 0x212833;
constexpr int kFirstControlX = 60;
constexpr int kFirstControlY = 142;

Dvk::EngineEditor* editorOf(DVKVSTPluginInstance& adapter) {
    Dvk::EngineVst* engine = engineOf(adapter);
    return engine != nullptr ? dynamic_cast<Dvk::EngineEditor*>(engine->getEditor()) : nullptr;
}

TEST(ProductEditor, TheEngineHasItsEditorAtTheFactorySize) {
    FactoryPackHome home;
    auto adapter = zorv::juce_host::createEngineProcessor(zorv::juce_host::kFactoryBlockSize,
                                                          zorv::juce_host::kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    EXPECT_TRUE(adapter->hasEditor());
    Dvk::EngineEditor* editor = editorOf(*adapter);
    ASSERT_NE(editor, nullptr);
    ERect* rect = nullptr;
    ASSERT_EQ(adapter->dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, kWidth);
    EXPECT_EQ(rect->bottom - rect->top, kHeight);
    EXPECT_EQ(editor->getNotice(), "");
}

TEST(ProductEditor, AnInertEngineSaysWhyInItsEditor) {
    ProductDataHome home;
    zorv::juce_host::takeDeferredAlerts();
    auto adapter = zorv::juce_host::createEngineProcessor(zorv::juce_host::kFactoryBlockSize,
                                                          zorv::juce_host::kFactorySampleRate);
    ASSERT_NE(adapter, nullptr);
    ASSERT_TRUE(engineOf(*adapter)->isInert());
    Dvk::EngineEditor* editor = editorOf(*adapter);
    ASSERT_NE(editor, nullptr);
    // The alert is still kept for the host's window as before, and the editor shows it too.
    const auto kept = zorv::juce_host::takeDeferredAlerts();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(editor->getNotice(), "Dravik Engine: " + kept.front().message);
    EXPECT_NE(editor->getNotice().find(home.packFolder()), std::string::npos) << editor->getNotice();
    ERect* rect = nullptr;
    ASSERT_EQ(adapter->dispatch(effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right, kWidth);
    EXPECT_EQ(rect->bottom, kHeight);
}

// The deepest window below `top` of the given size whose parent has that size too: the engine's
// frame inside the shell's embedded window.
unsigned long findFrameWindow(unsigned long top, int width, int height) {
    unsigned long found = 0;
    std::function<void(unsigned long, bool)> walk = [&](unsigned long window, bool parentMatches) {
        int w = 0, h = 0;
        const bool matches = x11::windowSize(window, w, h) && w == width && h == height;
        const auto children = x11::childrenOf(window);
        if (children.empty() && matches && parentMatches)
            found = window;
        for (const auto child : children)
            walk(child, matches);
    };
    walk(top, false);
    return found;
}

// Editors on the (virtual) display; skips without one.
class ProductEditorWindow : public ShellDisplayTest {
protected:
    void TearDown() override {
        window.reset();
        adapter.reset();
        ShellDisplayTest::TearDown();
    }

    // The editor of a plug-in loaded from the bundle, created and shown on the desktop (null
    // when the plug-in gives none).
    static std::unique_ptr<juce::AudioProcessorEditor> showBundleEditor(juce::AudioPluginInstance& plugin) {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
        if (editor != nullptr) {
            editor->addToDesktop(0);
            editor->setVisible(true);
        }
        return editor;
    }

    // The product in process on the factory pack, with its editor window on the desktop.
    void openInProcess() {
        adapter = zorv::juce_host::createEngineProcessor(zorv::juce_host::kFactoryBlockSize,
                                                         zorv::juce_host::kFactorySampleRate);
        ASSERT_NE(adapter, nullptr);
        window.reset(dynamic_cast<VSTPluginWindow*>(adapter->createEditorIfNeeded()));
        ASSERT_NE(window, nullptr);
        window->addToDesktop(0);
        window->setVisible(true);
    }

    static bool shows(unsigned long window, int x, int y, uint32_t rgb) {
        uint32_t shown = 0;
        return x11::pixelAt(window, x, y, shown) && shown == rgb;
    }
    static bool sizeIs(unsigned long window, int width, int height) {
        int w = 0, h = 0;
        return x11::windowSize(window, w, h) && w == width && h == height;
    }
    // The engine's frame painted with the factory front panel: its backdrop, its title bar, a
    // section and the first knob.
    static void expectPainted(unsigned long frameWindow) {
        // A paint can reach the window in several exposed pieces (a loaded machine shows it),
        // and the window tests of other programs share the display: a window of theirs may lie
        // over this one. Each round raises the editor's window (the covered part is exposed and
        // repainted) and reads every probed piece; the last round's readings are checked.
        bool bottomRight = false, left = false, titleBar = false, section = false;
        pumpUntil([&] {
            x11::raiseTopLevel(frameWindow);
            bottomRight = shows(frameWindow, kWidth - 3, kHeight - 3, kBackdropBottomRight);
            left = shows(frameWindow, 3, kHeight / 2, kBackdropLeft);
            titleBar = shows(frameWindow, 3, 3, kTitleBar);
            section = shows(frameWindow, 40, 235, kSection);
            return bottomRight && left && titleBar && section;
        });
        EXPECT_TRUE(bottomRight) << "not painted";
        EXPECT_TRUE(left);
        EXPECT_TRUE(titleBar);
        EXPECT_TRUE(section);
        uint32_t control = 0;
        ASSERT_TRUE(x11::pixelAt(frameWindow, kFirstControlX, kFirstControlY, control));
        EXPECT_NE(control, kBackdropLeft);
        EXPECT_NE(control, kSection) << "no knob drawn in the first cell";
    }

    FactoryPackHome home;
    std::unique_ptr<DVKVSTPluginInstance> adapter;
    std::unique_ptr<VSTPluginWindow> window;
};

TEST_F(ProductEditorWindow, InProcessTheFrameFillsTheEmbeddedWindowIsPaintedAndReopens) {
    openInProcess();
    if (HasFatalFailure())
        return;
    Dvk::EngineEditor* editor = editorOf(*adapter);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(window->getWidth(), kWidth);
    EXPECT_EQ(window->getHeight(), kHeight);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first open" : "re-open");
        ASSERT_TRUE(window->isEditorOpen());
        zorv::gui::CFrame* frame = editor->getFrame();
        ASSERT_NE(frame, nullptr);
        const auto frameWindow = reinterpret_cast<unsigned long>(frame->getPlatformWindow());
        const auto embedded = reinterpret_cast<unsigned long>(window->getNativeView());
        ASSERT_NE(frameWindow, 0u);
        EXPECT_EQ(x11::parentOf(frameWindow), embedded);
        EXPECT_TRUE(pumpUntil([&] { return sizeIs(frameWindow, kWidth, kHeight); }));
        EXPECT_TRUE(pumpUntil([&] { return sizeIs(embedded, kWidth, kHeight); }));
        EXPECT_EQ(editor->getNoticeView(), nullptr);
        Dvk::FrontEndEditor* front = editor->getFrontEndEditor();
        ASSERT_NE(front, nullptr);
        ASSERT_NE(front->getRootPanel(), nullptr);
        EXPECT_EQ(front->getRootPanel()->getViewSize(), zorv::gui::CRect(0, 0, kWidth, kHeight));
        EXPECT_EQ(front->getViewSize(), zorv::gui::CRect(0, 0, kWidth, kHeight));
        expectPainted(frameWindow);

        window->setVisible(false);
        EXPECT_FALSE(window->isEditorOpen());
        EXPECT_EQ(editor->getFrame(), nullptr);
        EXPECT_TRUE(pumpUntil([&] { return !x11::isWindow(frameWindow); })) << "the frame's window stays";
        window->setVisible(true);
    }
    window.reset();
    zorv::testhost::HostSession::pumpMessages(100);  // lets the embedding settle
}

// Writes a picture a test made into the folder ZORV_SHELL_PICTURES names, for a reviewer's eyes;
// nothing when it is not set.
void keepPicture(const juce::Image& picture, const char* name) {
    const char* folder = std::getenv("ZORV_SHELL_PICTURES");
    if (folder == nullptr || !picture.isValid())
        return;
    const juce::File file = juce::File(folder).getChildFile(name);
    file.deleteFile();
    if (auto out = file.createOutputStream())
        juce::PNGImageFormat().writeImageToStream(picture, *out);
}

// A VST3 host that forces its own size on the editor's view (the plug-in's VST3 wrapper then
// sets the window to that size) sees the front panel centred and the window's opaque black
// around it; a smaller size shows the panel's top left part. Probed in the window's own painting
// (off-screen).
TEST_F(ProductEditorWindow, AHostsLargerSizeShowsThePanelCentredOnBlack) {
    openInProcess();
    if (HasFatalFailure())
        return;
    Dvk::EngineEditor* editor = editorOf(*adapter);
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->getFrame(), nullptr);
    expectPainted(reinterpret_cast<unsigned long>(editor->getFrame()->getPlatformWindow()));
    juce::Component* view = window->getChildComponent(0);
    ASSERT_NE(view, nullptr);

    constexpr int kHostWidth = 1240, kHostHeight = 1000;
    window->setSize(kHostWidth, kHostHeight);
    const int left = (kHostWidth - kWidth) / 2, top = (kHostHeight - kHeight) / 2;
    EXPECT_EQ(window->getBounds().getWidth(), kHostWidth) << "the window keeps the host's size";
    EXPECT_EQ(view->getBounds(), juce::Rectangle<int>(left, top, kWidth, kHeight));

    // The margin on every side, in the window's own painting.
    const juce::Image painted = window->createComponentSnapshot(window->getLocalBounds());
    keepPicture(painted, "host-size-painted.png");
    const std::vector<std::pair<int, int>> margin = {
        {2, 2}, {left / 2, kHostHeight / 2}, {kHostWidth - 3, kHostHeight - 3}, {kHostWidth / 2, top / 2},
        {kHostWidth - left / 2, 300}, {kHostWidth / 2, kHostHeight - top / 2}};
    for (const auto& [x, y] : margin)
        EXPECT_EQ(painted.getPixelAt(x, y).getARGB(), 0xFF000000u) << "margin at " << x << ", " << y;

    // The window's own painting is what the display shows of it: probed off-screen only, since a
    // window filling most of the shared virtual screen is covered by whatever other windows
    // (other tests, left-over processes) lie over it, which made a probe on the display unreliable.

    window->setSize(kWidth - 200, kHeight - 100);
    EXPECT_EQ(view->getBounds(), juce::Rectangle<int>(0, 0, kWidth, kHeight)) << "a smaller window shows the top left";
    // A size the effect asks for itself is the window's again.
    window->resizeToEffectSize(kWidth, kHeight);
    EXPECT_EQ(window->getBounds().getWidth(), kWidth);
    EXPECT_EQ(window->getBounds().getHeight(), kHeight);
    EXPECT_EQ(view->getBounds(), juce::Rectangle<int>(0, 0, kWidth, kHeight));
}

// A control of the front panel bound to a host parameter.
class GestureControl : public zorv::gui::CControl {
public:
    GestureControl(zorv::gui::CControlListener* listener, int32_t tag)
        : CControl(zorv::gui::CRect(0, 0, 10, 10), listener, tag) {}
    void draw(zorv::gui::CDrawContext*) override {}
};

// What the host hears of its parameters.
struct HostParameterLog : juce::AudioProcessorListener {
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override {
        events.push_back("value " + std::to_string(index) + " " + std::to_string(value));
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override {
        events.push_back("begin " + std::to_string(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override {
        events.push_back("end " + std::to_string(index));
    }
    std::vector<std::string> events;
};

TEST_F(ProductEditorWindow, AControlOfThePanelReachesTheHostParameterWithItsGesture) {
    openInProcess();
    if (HasFatalFailure())
        return;
    Dvk::EngineEditor* editor = editorOf(*adapter);
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->getFrontEndEditor(), nullptr);
    Dvk::DvkFrontEndPluginUI* root = editor->getFrontEndEditor()->getRootPanel();
    ASSERT_NE(root, nullptr);
    auto* control = new GestureControl(root, 0);
    root->addView(control);
    HostParameterLog log;
    adapter->addListener(&log);
    control->beginEdit();
    control->setValue(0.25f);
    control->valueChanged();
    control->endEdit();
    adapter->removeListener(&log);
    EXPECT_NEAR(adapter->getParameters()[0]->getValue(), 0.25f, 1e-6f);
    ASSERT_EQ(log.events.size(), 3u);
    EXPECT_EQ(log.events[0], "begin 0");
    EXPECT_EQ(log.events[1].rfind("value 0 0.25", 0), 0u) << log.events[1];
    EXPECT_EQ(log.events[2], "end 0");

    window.reset();
    zorv::testhost::HostSession::pumpMessages(100);
}

// An alert kept while the plug-in was created (a content file refused, say) shows on the front
// panel once the host's window has opened the editor: the window hands it on after the open.
TEST_F(ProductEditorWindow, AnAlertKeptWhileThePluginWasCreatedShowsOnThePanelWhenTheWindowOpens) {
    zorv::juce_host::takeDeferredAlerts();
    const std::string message = "The content file \"Pad.dvkp\" was refused.";
    {
        zorv::juce_host::ScopedDeferredAlerts creating;
        Halvern::messageBox("Dravik Engine", message, 0, true);
    }
    openInProcess();
    if (HasFatalFailure())
        return;
    Dvk::EngineEditor* editor = editorOf(*adapter);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(window->isEditorOpen());
    editor->idle();
    ASSERT_NE(editor->getAlertView(), nullptr);
    EXPECT_EQ(editor->getAlertView()->shownMessage(), message);
    EXPECT_TRUE(zorv::juce_host::takeDeferredAlerts().empty());
    window.reset();
    zorv::testhost::HostSession::pumpMessages(100);
}

TEST_F(ProductEditorWindow, RenderingWithTheEditorOpenAndIdlingAllocatesNothingOnTheAudioThread) {
    openInProcess();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(window->isEditorOpen());
    adapter->prepareToPlay(44100.0, 512);

    constexpr int kBlocks = 200;
    std::atomic<bool> finished{false};
    size_t allocations = 0;
    float peak = 0.0f;
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize(256);
        const juce::MidiBuffer notes = [] {
            juce::MidiBuffer m;
            m.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
            m.addEvent(juce::MidiMessage::noteOn(1, 64, 0.8f), 10);
            return m;
        }();
        // Warm-up blocks (first-use work of the host's block) are not counted.
        for (int block = 0; block < 4; ++block) {
            midi.clear();
            adapter->processBlock(buffer, midi);
        }
        {
            zorv::test::ScopedAllocationCounter counter;
            for (int block = 0; block < kBlocks; ++block) {
                midi.clear();
                if (block == 0)
                    for (const auto event : notes)
                        midi.addEvent(event.data, event.numBytes, event.samplePosition);
                adapter->processBlock(buffer, midi);
                peak = std::max(peak, buffer.getMagnitude(0, 512));
            }
            allocations = counter.count();
        }
        finished = true;
    });
    // Meanwhile the message thread idles the editor (its timer and the engine's timers).
    while (!finished) {
        window->timerCallback();
        zorv::testhost::HostSession::pumpMessages(5);
    }
    audio.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(peak, 0.0f) << "the notes sounded";
    adapter->releaseResources();
    window.reset();
}


TEST_F(ProductEditorWindow, TheBundleOpensItsEditorPaintedAndReopens) {
    // Closing re-starts the plug-in's own JUCE message thread (its VST3 wrapper hands the message
    // loop back once the host lets go of the view); whatever the embedded editor view left queued
    // then runs there, so the close must leave nothing queued that refers to a deleted component.
    zorv::testhost::HostSession session;
    session.load(zorv::test::synthBundle);
    juce::AudioPluginInstance* plugin = session.plugin();
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->hasEditor());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round == 0 ? "first open" : "re-open " + std::to_string(round));
        std::unique_ptr<juce::AudioProcessorEditor> editor = showBundleEditor(*plugin);
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(editor->getPeer(), nullptr);
        const auto top = reinterpret_cast<unsigned long>(editor->getPeer()->getNativeHandle());
        unsigned long frameWindow = 0;
        EXPECT_TRUE(pumpUntil([&] { return (frameWindow = findFrameWindow(top, kWidth, kHeight)) != 0; }))
            << "no " << kWidth << " x " << kHeight << " frame window inside a window of its size";
        EXPECT_EQ(editor->getWidth(), kWidth);
        EXPECT_EQ(editor->getHeight(), kHeight);
        if (frameWindow != 0)
            expectPainted(frameWindow);
        plugin->editorBeingDeleted(editor.get());
        editor.reset();
        if (frameWindow != 0) {
            EXPECT_TRUE(pumpUntil([&] { return !x11::isWindow(frameWindow); })) << "the frame's window stays";
        }
    }
}

TEST_F(ProductEditorWindow, TheBundlesEditorClosedTenTimesLeavesNoXError) {
    // The plug-in's embedding lets go of the engine's window before the engine destroys it; a
    // release after the destruction addressed a window that was gone (three BadWindow a close).
    zorv::testhost::HostSession session;
    session.load(zorv::test::synthBundle);
    juce::AudioPluginInstance* plugin = session.plugin();
    ASSERT_NE(plugin, nullptr);
    XErrorRecorder recorder;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round + 1));
        std::unique_ptr<juce::AudioProcessorEditor> editor = showBundleEditor(*plugin);
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(editor->getPeer(), nullptr);
        const auto top = reinterpret_cast<unsigned long>(editor->getPeer()->getNativeHandle());
        unsigned long frameWindow = 0;
        ASSERT_TRUE(pumpUntil([&] { return (frameWindow = findFrameWindow(top, kWidth, kHeight)) != 0; }));
        plugin->editorBeingDeleted(editor.get());
        editor.reset();
        ASSERT_TRUE(pumpUntil([&] { return !x11::isWindow(frameWindow); })) << "the frame's window stays";
    }
    zorv::testhost::HostSession::pumpMessages(200);  // errors of late requests arrive meanwhile
    const std::vector<std::string> errors = recorder.recorded();
    EXPECT_TRUE(errors.empty()) << errors.size() << " X errors, the first: " << errors.front();
}

TEST_F(ProductEditorWindow, TheBundlesEditorClosedRightAfterOpeningLeavesNoXError) {
    // Opened and closed again before the message loop ran: the engine's frame window is gone
    // before the plug-in's embedding would have handled the event that announced it.
    zorv::testhost::HostSession session;
    session.load(zorv::test::synthBundle);
    juce::AudioPluginInstance* plugin = session.plugin();
    ASSERT_NE(plugin, nullptr);
    XErrorRecorder recorder;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round + 1));
        std::unique_ptr<juce::AudioProcessorEditor> editor = showBundleEditor(*plugin);
        ASSERT_NE(editor, nullptr);
        plugin->editorBeingDeleted(editor.get());
        editor.reset();
    }
    zorv::testhost::HostSession::pumpMessages(300);  // a late adoption's errors arrive meanwhile
    const std::vector<std::string> errors = recorder.recorded();
    EXPECT_TRUE(errors.empty()) << errors.size() << " X errors, the first: " << errors.front();
}

} // namespace

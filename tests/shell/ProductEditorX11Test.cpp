// The product's editor through the built VST3 bundle, in a real window on the X display (Xvfb
// in CI; skipped without one), as a user and a host meet it: the window has the panel's size
// and shows what the same panel renders off-screen in this process; it opens and closes three
// times without X errors; the test host's screenshot of it is that rendering too; a mouse drag
// on a knob made by the X server (XTest) moves that host parameter inside one begin / end
// gesture, also right after a list closed with Escape; and host automation of a parameter
// moves its knob on the screen. Real input reaches
// whatever window lies under the pointer, so this program runs alone (RUN_SERIAL), and every
// wait polls a condition with a bound.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/gui/EngineEditor.h"
#include "engine/gui/frontend/DvkFrontEndPluginUI.h"
#include "engine/gui/frontend/FrontEndEditor.h"
#include "engine/gui/panels/CustomDropDownMenu.h"
#include "engine/gui/panels/CustomKnob.h"
#include "engine/project/DvkProject.h"
#include "engine/script/EngineVst.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/COffscreenContext.h"
#include "shell/VSTPluginWindow.h"
#include "shell/product/ProcessorFactory.h"
#include "tests/shell/ProductTestPack.h"
#include "tests/shell/ShellDisplayTest.h"
#include "tests/shell/TestHostProcess.h"
#include "tests/shell/X11TestWindow.h"
#include "tests/shell/XTestPointer.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/gui/GoldenImage.h"
#include "tools/testhost/HostSession.h"
#include "tools/testhost/PluginEditorWindow.h"
#include "tools/testhost/WindowCapture.h"

namespace {

using zorv::juce_host::DVKVSTPluginInstance;
using zorv::test::engineOf;
using zorv::test::FactoryPackHome;
using zorv::test::ShellDisplayTest;
using zorv::testhost::HostSession;
using zorv::testhost::PluginEditorWindow;
namespace x11 = zorv::test::x11;
namespace xtest = zorv::test::xtest;

constexpr double kPaintSeconds = 30.0;

// A knob of the panel: the engine parameter it is bound to and where it lies in the window.
struct KnobPlace {
    int32_t tag = -1;
    std::string parameter; // the host parameter's name
    zorv::gui::CRect rect; // in window (frame) coordinates
};

// The product's front panel in this process, on the same factory pack as the bundle: the
// reference the bundle's window must show. Its frame lives in a window that is never mapped,
// so it shows nowhere on the display; it is drawn off-screen.
class ReferencePanel {
public:
    ReferencePanel() {
        adapter = zorv::juce_host::createEngineProcessor(zorv::juce_host::kFactoryBlockSize,
                                                         zorv::juce_host::kFactorySampleRate);
        if (adapter == nullptr || (engine = engineOf(*adapter)) == nullptr)
            return;
        ERect* size = nullptr;
        if (adapter->dispatch(effEditGetRect, 0, 0, &size) != 1 || size == nullptr)
            return;
        width = size->right - size->left;
        height = size->bottom - size->top;
        parent = x11::createChild(x11::rootWindow(), width, height);
        x11::unmap(parent);
        adapter->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent.window));
        if (auto* editor = dynamic_cast<Dvk::EngineEditor*>(engine->getEditor()))
            if (editor->getFrontEndEditor() != nullptr) {
                frame = editor->getFrame();
                root = editor->getFrontEndEditor()->getRootPanel();
            }
    }
    ~ReferencePanel() {
        if (adapter != nullptr)
            adapter->dispatch(effEditClose);
        x11::destroy(parent);
    }
    bool isOpen() const { return frame != nullptr && root != nullptr; }

    // The whole frame drawn off-screen, as the window's picture (opaque RGB).
    juce::Image render() const {
        auto context = zorv::gui::COffscreenContext::create(frame, width, height);
        frame->render(context.get(), zorv::gui::CRect(0, 0, width, height));
        context->endDraw();
        return context->getBitmap()->getImage().convertedToFormat(juce::Image::RGB);
    }
    // Sets an engine parameter as host automation does, and lets the panel follow.
    void setParameter(int32_t index, float value) {
        engine->setParameter(index, value);
        root->refreshControls();
    }
    float parameter(int32_t index) const { return engine->getParameter(index); }

    // Where the drop-down list bound to the host parameter `name` lies in the window (empty when
    // the panel has none).
    zorv::gui::CRect dropDownOf(const std::string& name) const {
        zorv::gui::CRect found;
        std::function<void(zorv::gui::CViewContainer*)> walk = [&](zorv::gui::CViewContainer* container) {
            for (int32_t i = 0; i < container->getNbViews(); ++i) {
                zorv::gui::CView* view = container->getView(i);
                if (auto* list = dynamic_cast<Halvern::CustomDropDownMenu*>(view);
                    list != nullptr && list->getTag() >= 0 &&
                    engine->getProject()->getParametersDefinition().getParameterName(list->getTag()) == name) {
                    zorv::gui::CPoint topLeft(list->getViewSize().left, list->getViewSize().top);
                    list->localToFrame(topLeft);
                    found = zorv::gui::CRect(topLeft.x, topLeft.y, topLeft.x + list->getWidth(),
                                             topLeft.y + list->getHeight());
                }
                if (auto* inner = dynamic_cast<zorv::gui::CViewContainer*>(view))
                    walk(inner);
            }
        };
        walk(root);
        return found;
    }

    // The first knob of the panel bound to a host parameter.
    KnobPlace firstKnob() const {
        KnobPlace place;
        std::function<bool(zorv::gui::CViewContainer*)> walk = [&](zorv::gui::CViewContainer* container) {
            for (int32_t i = 0; i < container->getNbViews(); ++i) {
                zorv::gui::CView* view = container->getView(i);
                if (auto* knob = dynamic_cast<Halvern::CustomKnob*>(view); knob != nullptr && knob->getTag() >= 0) {
                    place.tag = knob->getTag();
                    zorv::gui::CPoint topLeft(0, 0);
                    knob->localToFrame(topLeft);
                    place.rect = zorv::gui::CRect(topLeft.x, topLeft.y, topLeft.x + knob->getWidth(),
                                                  topLeft.y + knob->getHeight());
                    place.parameter = engine->getProject()->getParametersDefinition().getParameterName(place.tag);
                    return true;
                }
                if (auto* inner = dynamic_cast<zorv::gui::CViewContainer*>(view); inner != nullptr && walk(inner))
                    return true;
            }
            return false;
        };
        walk(root);
        return place;
    }

    int width = 0;
    int height = 0;

private:
    std::unique_ptr<DVKVSTPluginInstance> adapter;
    Dvk::EngineVst* engine = nullptr;
    x11::ChildWindow parent;
    zorv::gui::CFrame* frame = nullptr;
    Dvk::DvkFrontEndPluginUI* root = nullptr;
};

// What the host hears of its parameters, in order.
struct HostParameterLog : juce::AudioProcessorListener {
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override {
        add({Event::Kind::change, index, value});
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override {
        add({Event::Kind::begin, index, 0.0f});
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override {
        add({Event::Kind::end, index, 0.0f});
    }
    struct Event {
        enum class Kind { begin, change, end } kind;
        int index;
        float value;
    };
    void add(const Event& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    std::vector<Event> taken() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    std::mutex mutex;
    std::vector<Event> events;
};

class ProductEditorX11 : public ShellDisplayTest {
protected:
    void SetUp() override {
        ShellDisplayTest::SetUp();
        if (IsSkipped())
            return;
        if (!xtest::available())
            GTEST_SKIP() << "needs the display's XTest extension";
        // A pointer left over a window of an earlier test would give its controls their hover look.
        xtest::parkPointer();
        reference = std::make_unique<ReferencePanel>();
        ASSERT_TRUE(reference->isOpen()) << "the product's editor did not open in process";
        session.load(zorv::test::synthBundle);
        ASSERT_NE(session.plugin(), nullptr);
        countXErrorsFromNow();
    }
    void TearDown() override {
        if (IsSkipped())
            return;
        closeEditor();
        zorv::testhost::HostSession::pumpMessages(100); // lets the embedding settle
        ShellDisplayTest::TearDown();
    }

    // Opens the bundle's editor in a window of its own and waits until it is painted.
    juce::Image openEditor() {
        window = std::make_unique<PluginEditorWindow>(*session.plugin());
        return window->waitUntilPainted(kPaintSeconds);
    }
    void closeEditor() {
        if (window == nullptr)
            return;
        window->close();
        window.reset();
    }

    // Pumps the message loop until `done` holds (at most kPaintSeconds).
    static bool pumpUntil(const std::function<bool()>& done) {
        return ShellDisplayTest::pumpUntil(done, kPaintSeconds);
    }

    // Pumps the message loop until the window shows `expected` within the golden images'
    // tolerance, as a whole and within `area` alone when one is given (at most kPaintSeconds); the
    // last difference found over the whole window.
    zorv::test::ImageDifference waitUntilShows(const juce::Image& expected, juce::Rectangle<int> area = {}) {
        zorv::test::ImageDifference difference;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + kPaintSeconds * 1000.0;
        while (juce::Time::getMillisecondCounterHiRes() < deadline) {
            shown = zorv::testhost::captureWindow(window->nativeWindow());
            difference = zorv::test::compareImages(shown, expected);
            if (zorv::test::withinTolerance(difference) && (area.isEmpty() || showsIn(expected, area)))
                break;
            HostSession::pumpMessages(50);
        }
        return difference;
    }
    // The knob's cell: the knob and its value text below it.
    static juce::Rectangle<int> cellOf(const KnobPlace& knob) {
        const auto r = knob.rect;
        return juce::Rectangle<int>(static_cast<int>(r.left) - 8, static_cast<int>(r.top) - 4,
                                    static_cast<int>(r.getWidth()) + 16, static_cast<int>(r.getHeight()) + 36);
    }
    // Whether the window's last picture shows `expected` in `area` within the tolerance.
    bool showsIn(const juce::Image& expected, const juce::Rectangle<int>& area) const {
        return shown.isValid() && zorv::test::withinTolerance(zorv::test::compareImages(
                                      shown.getClippedImage(area), expected.getClippedImage(area)));
    }
    static std::string describe(const zorv::test::ImageDifference& d) {
        return d.sameSize ? std::to_string(d.differingPixels) + " of " + std::to_string(d.totalPixels) +
                                " pixels differ (by up to " + std::to_string(d.maxChannelDelta) + ")"
                          : std::string("the sizes differ");
    }
    // Writes the window's last picture and the reference for a look when a comparison fails.
    void keepPictures(const std::string& name, const juce::Image& expected) const {
        const std::string folder = ZORV_GOLDEN_OUTPUT_DIR;
        juce::File(folder).createDirectory();
        if (shown.isValid())
            zorv::testhost::writePng(shown, folder + "/" + name + ".window.png");
        zorv::testhost::writePng(expected, folder + "/" + name + ".offscreen.png");
    }
    // Expects the window to show `expected` (and, when given, to show it within `area` on its own).
    void expectShows(const juce::Image& expected, const std::string& name, juce::Rectangle<int> area = {}) {
        const auto difference = waitUntilShows(expected, area);
        const bool whole = zorv::test::withinTolerance(difference);
        const bool inArea = area.isEmpty() || showsIn(expected, area);
        EXPECT_TRUE(whole) << "the window does not show the off-screen rendering: " << describe(difference);
        EXPECT_TRUE(inArea) << "the window differs from the off-screen rendering in " << area.toString();
        if (!whole || !inArea) {
            keepPictures(name, expected);
            ADD_FAILURE() << "see " << ZORV_GOLDEN_OUTPUT_DIR << "/" << name << ".{window,offscreen}.png";
        }
    }

    // Drags with the left button from `from` by (dx, dy) in steps, as a hand does, through the
    // X server; `from` in the window's coordinates.
    void drag(unsigned long target, zorv::gui::CPoint from, int dx, int dy) {
        int x = 0, y = 0;
        ASSERT_TRUE(xtest::toScreen(target, static_cast<int>(from.x), static_cast<int>(from.y), x, y));
        ASSERT_TRUE(xtest::movePointerTo(x, y));
        HostSession::pumpMessages(30);
        ASSERT_TRUE(xtest::setButton(1, true));
        HostSession::pumpMessages(30);
        constexpr int kSteps = 8;
        for (int step = 1; step <= kSteps; ++step) {
            ASSERT_TRUE(xtest::movePointerTo(x + dx * step / kSteps, y + dy * step / kSteps));
            HostSession::pumpMessages(30);
        }
        ASSERT_TRUE(xtest::setButton(1, false));
        HostSession::pumpMessages(30);
        xtest::parkPointer();
    }

    FactoryPackHome home;
    std::unique_ptr<ReferencePanel> reference;
    HostSession session;
    std::unique_ptr<PluginEditorWindow> window;
    juce::Image shown;
};

TEST_F(ProductEditorX11, TheWindowHasThePanelsSizeAndShowsItsOffscreenRenderingOpenedThreeTimes) {
    const juce::Image expected = reference->render();
    ASSERT_EQ(expected.getWidth(), 1000) << "the description's editor size";
    ASSERT_EQ(expected.getHeight(), 828);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round + 1));
        const juce::Image painted = openEditor();
        EXPECT_EQ(painted.getWidth(), reference->width);
        EXPECT_EQ(painted.getHeight(), reference->height);
        int width = 0, height = 0;
        ASSERT_TRUE(zorv::testhost::xWindowSize(window->nativeWindow(), width, height));
        EXPECT_EQ(width, reference->width);
        EXPECT_EQ(height, reference->height);
        expectShows(expected, "bundle-editor-" + std::to_string(round + 1));
        const auto plugInWindows = x11::childrenOf(window->nativeWindow());
        EXPECT_FALSE(plugInWindows.empty()) << "the plug-in's view has no window of its own";
        closeEditor();
        for (const auto gone : plugInWindows)
            EXPECT_TRUE(pumpUntil([&] { return !x11::isWindow(gone); })) << "a window of the plug-in stays";
    }
}

// The README's screenshot command: the test host's window picture is the off-screen rendering.
TEST_F(ProductEditorX11, TheTestHostsScreenshotIsThePanelsOffscreenRendering) {
    zorv::test::TempFolder folder;
    const std::string png = folder.file("editor.png");
    const auto run = zorv::test::runTestHostProcess(folder, {zorv::test::synthBundle, "--screenshot", png});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("screenshot: " + png + " (1000 x 828)"), std::string::npos) << run.out;
    const juce::Image picture = juce::ImageFileFormat::loadFrom(juce::File(png));
    ASSERT_TRUE(picture.isValid()) << "no PNG written";
    const auto difference = zorv::test::compareImages(picture, reference->render());
    EXPECT_TRUE(zorv::test::withinTolerance(difference)) << describe(difference);
}

TEST_F(ProductEditorX11, AMouseDragOnAKnobMovesItsHostParameterInsideOneGesture) {
    const KnobPlace knob = reference->firstKnob();
    ASSERT_GE(knob.tag, 0) << "the panel has no knob bound to a host parameter";
    juce::AudioProcessorParameter* parameter = session.findParameter(knob.parameter);
    ASSERT_NE(parameter, nullptr) << knob.parameter;
    const float before = parameter->getValue();
    openEditor();
    const juce::Image atStart = reference->render();
    expectShows(atStart, "drag-before", cellOf(knob));

    HostParameterLog log;
    session.plugin()->addListener(&log);
    // Up raises the value, down lowers it: away from the nearer end of the range.
    const int dy = before > 0.5f ? 40 : -40;
    drag(window->nativeWindow(), knob.rect.getCenter(), 0, dy);
    ASSERT_TRUE(pumpUntil([&] {
        const auto events = log.taken();
        return !events.empty() && events.back().kind == HostParameterLog::Event::Kind::end;
    })) << "no gesture ended";
    session.plugin()->removeListener(&log);

    const auto events = log.taken();
    std::string heard;
    for (const auto& e : events)
        heard += (e.kind == HostParameterLog::Event::Kind::begin ? " begin "
                  : e.kind == HostParameterLog::Event::Kind::end ? " end "
                                                                 : " value ") +
                 std::to_string(e.index) +
                 (e.kind == HostParameterLog::Event::Kind::change ? "=" + std::to_string(e.value) : "");
    SCOPED_TRACE("the host heard:" + heard);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, HostParameterLog::Event::Kind::begin);
    EXPECT_EQ(events.back().kind, HostParameterLog::Event::Kind::end);
    int values = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].index, parameter->getParameterIndex()) << "event " << i;
        const bool inside = i > 0 && i + 1 < events.size();
        if (inside) {
            EXPECT_EQ(events[i].kind, HostParameterLog::Event::Kind::change)
                << "event " << i << " is not a value change";
            ++values;
        }
    }
    EXPECT_GT(values, 0);
    const float after = parameter->getValue();
    if (dy < 0)
        EXPECT_GT(after, before + 0.05f);
    else
        EXPECT_LT(after, before - 0.05f);
    EXPECT_NEAR(events[events.size() - 2].value, after, 1e-6f) << "the last change is the value the host holds";

    // And the knob shows it: the window is the panel rendered at the new value, and its cell
    // is no longer what it was.
    reference->setParameter(knob.tag, after);
    const juce::Image atAfter = reference->render();
    expectShows(atAfter, "drag-after", cellOf(knob));
    EXPECT_FALSE(showsIn(atStart, cellOf(knob))) << "the knob looks as before the drag";
}

// A list closed without a choice (Escape, typed through the X server) leaves nothing behind:
// the next drag on a knob moves its host parameter inside one gesture. The JUCE menu runs its
// own loop inside the press that opened it, so the hand that lets go and types is another thread.
TEST_F(ProductEditorX11, ADragAfterAListClosedWithEscapeMovesTheKnob) {
    const zorv::gui::CRect list = reference->dropDownOf("Filter Type");
    ASSERT_GT(list.getWidth(), 0) << "the panel has no Filter Type list";
    const KnobPlace knob = reference->firstKnob();
    ASSERT_GE(knob.tag, 0);
    juce::AudioProcessorParameter* parameter = session.findParameter(knob.parameter);
    ASSERT_NE(parameter, nullptr) << knob.parameter;
    const float before = parameter->getValue();
    openEditor();
    const unsigned long target = window->nativeWindow();
    int x = 0, y = 0;
    ASSERT_TRUE(
        xtest::toScreen(target, static_cast<int>(list.getCenter().x), static_cast<int>(list.getCenter().y), x, y));
    ASSERT_TRUE(xtest::movePointerTo(x, y));
    HostSession::pumpMessages(30);
    ASSERT_TRUE(xtest::setButton(1, true));
    std::atomic<bool> typed{false};
    std::thread hand([&typed] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        xtest::setButton(1, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        typed = xtest::typeKey(xtest::kEscape);
    });
    HostSession::pumpMessages(1500); // the press opens the list, Escape closes it
    hand.join();
    ASSERT_TRUE(typed.load());
    HostSession::pumpMessages(100);

    HostParameterLog log;
    session.plugin()->addListener(&log);
    const int dy = before > 0.5f ? 40 : -40;
    drag(target, knob.rect.getCenter(), 0, dy);
    const bool ended = pumpUntil([&] {
        const auto events = log.taken();
        return !events.empty() && events.back().kind == HostParameterLog::Event::Kind::end;
    });
    session.plugin()->removeListener(&log);
    ASSERT_TRUE(ended) << "the drag after the list closed moved nothing";
    const float after = parameter->getValue();
    if (dy < 0)
        EXPECT_GT(after, before + 0.05f);
    else
        EXPECT_LT(after, before - 0.05f);
}

TEST_F(ProductEditorX11, HostAutomationMovesTheKnobOnTheScreen) {
    const KnobPlace knob = reference->firstKnob();
    ASSERT_GE(knob.tag, 0) << "the panel has no knob bound to a host parameter";
    const float before = reference->parameter(knob.tag);
    const float automated = before > 0.5f ? 0.1f : 0.9f;
    const juce::Image atStart = reference->render();
    reference->setParameter(knob.tag, automated);
    const juce::Image atAutomated = reference->render();
    const auto cell = cellOf(knob);
    ASSERT_FALSE(zorv::test::withinTolerance(
        zorv::test::compareImages(atAutomated.getClippedImage(cell), atStart.getClippedImage(cell))))
        << "the knob does not move off-screen";

    openEditor();
    expectShows(atStart, "automation-before", cell);
    session.setParameter(knob.parameter, automated);
    SCOPED_TRACE("the knob of \"" + knob.parameter + "\" after automation");
    expectShows(atAutomated, "automation-after", cell);
}

} // namespace

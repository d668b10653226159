// The factory front panel (content/ui) on an engine over the built factory pack, with its editor
// open off-screen: the whole editor matches its reviewed picture (and the README's screenshot), it is the description's editor
// size, every host parameter has exactly one control and a value text, the preset browser loads
// every factory preset (its drop-down with a sub-menu per category, its wrapping previous and
// next buttons, a state round trip), the oscillators' displays show their cycles and a drag bends the additive one (and its
// sound), and nothing raises a "Script Error".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/gui/EditorAlertView.h"
#include "engine/gui/EditorAlerts.h"
#include "engine/gui/EngineEditor.h"
#include "engine/gui/widgets/CustomWaveformDisplayer.h"
#include "engine/gui/frontend/DvkFrontEndPluginUI.h"
#include "engine/gui/frontend/FrontEndEditor.h"
#include "engine/gui/panels/CustomDropDownMenu.h"
#include "engine/gui/panels/CustomEditableVectorBox.h"
#include "engine/gui/panels/CustomKnob.h"
#include "engine/gui/panels/CustomPanelItem.h"
#include "engine/gui/panels/CustomParameterDisplayer.h"
#include "engine/gui/panels/GenericCustomButton.h"
#include "engine/gui/widgets/CustomMidiKey.h"
#include "engine/modules/oscillators/SingleCycleOsc.h"
#include "engine/modules/oscillators/WavetableOsc.h"
#include "engine/project/DravikPluginDescription.h"
#include "engine/project/FileSystem.h"
#include "engine/script/ScriptHeap.h"
#include "framework/core/Alerts.h"
#include "framework/core/Configuration.h"
#include "framework/core/ParametersDescription.h"
#include "framework/gui/toolkit/CControl.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/COffscreenContext.h"
#include "tests/engine/content/FactoryPackEngine.h"
#include "tests/engine/gui/frontend/FactoryPanelFixture.h"
#include "tests/engine/gui/widgets/MeterFixture.h"
#include "tests/framework/gui/BoxStyleFixture.h"
#include "tests/shell/X11TestWindow.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/FakeVstHost.h"
#include "tests/support/HannBinMagnitude.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/engine/KeptWavetableSets.h"
#include "tests/support/gui/GoldenImage.h"
#include "tests/support/gui/ScriptedToolkitDriver.h"

namespace zorv::test {
namespace {

using zorv::gui::CControl;
using zorv::gui::CView;
using zorv::gui::CViewContainer;

class FactoryFrontPanel : public FactoryPanelFixture {
protected:
    void openInstance() {
        FactoryPanelFixture::openInstance();
        resumed = false;
    }
    void TearDown() override {
        if (engine != nullptr)
            closeInstance();
        EXPECT_EQ(scriptErrors(), "") << "a \"Script Error\" while opening, using or closing the panel";
        FactoryPanelFixture::TearDown();
    }

    // The texts of the "Script Error" alerts raised so far, one a line.
    std::string scriptErrors() const {
        std::string texts;
        for (const auto& alert : alerts.alerts())
            if (alert.title == "Script Error")
                texts += alert.message + "\n";
        return texts;
    }

    std::vector<CView*> views() {
        std::vector<CView*> out;
        collect(root, out);
        return out;
    }
    std::string presetName() { return js("String(plugin.programName)"); }
    std::string browserText() { return js("ZorvFront.browser.text"); }
    std::vector<std::string> presetList() {
        std::vector<std::string> names;
        const int count = std::stoi(js("ZorvFront.presets.length"));
        for (int i = 0; i < count; ++i)
            names.push_back(js("ZorvFront.presets[" + std::to_string(i) + "]"));
        return names;
    }
    // Chooses entry `index` of the preset browser's drop-down as a user does: a left click, the
    // sub-menu of the entry's category, then the entry in it.
    void choosePreset(int index) {
        int32_t category = -1, within = 0;
        std::string last;
        for (int i = 0; i <= index; ++i) {
            const std::string name = js("ZorvFront.categories[" + std::to_string(i) + "]");
            if (name != last) {
                ++category;
                within = 0;
                last = name;
            } else {
                ++within;
            }
        }
        driver.menuAnswers.push_back({category, within});
        js("ZorvFront.browser.click();");
    }
    // Presses and releases the title bar's kick button of style class `style` ("zorvPrev" or
    // "zorvNext") as the mouse does.
    void press(const std::string& style) {
        for (CView* view : views())
            if (auto* button = dynamic_cast<Halvern::CustomKickButton*>(view); button != nullptr && button->getName() == style) {
                button->setState(1);
                button->setState(0);
                return;
            }
        ADD_FAILURE() << "no button " << style;
    }

    // The key of `note` on the panel's keyboard.
    Dvk::CustomMidiKey* key(int note) {
        for (CView* view : views())
            if (auto* found = dynamic_cast<Dvk::CustomMidiKey*>(view); found != nullptr && found->getNote() == note)
                return found;
        return nullptr;
    }
    // One 512-frame block after the given MIDI messages; the left channel is appended to `out`.
    void renderBlock(std::vector<float>& out, const std::vector<std::vector<uint8_t>>& messages = {}) {
        if (!resumed) {
            engine->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
            resumed = true;
        }
        renderMidiBlock(*engine, messages, out);
    }
    double meterPeak(int channel) {
        tickMeters();
        return std::stod(js("ZorvFront.controls.meter" + std::to_string(channel) + ".peak"));
    }

    void choosePreset(const std::string& name) {
        const std::vector<std::string> names = presetList();
        const auto at = std::find(names.begin(), names.end(), name);
        ASSERT_NE(at, names.end()) << name;
        choosePreset(static_cast<int>(at - names.begin()));
        ASSERT_EQ(presetName(), name);
    }

    // Every value text on the panel (a value display, or a drop-down's chosen entry) reads what
    // the engine shows for its parameter now.
    void expectValueTextsCurrent(const std::string& after) {
        int checked = 0;
        for (CView* view : views()) {
            auto* text = dynamic_cast<Halvern::CustomEditableVectorBox*>(view);
            if (text == nullptr || text->getTag() < 0 ||
                (dynamic_cast<Halvern::CustomParameterDisplayer*>(view) == nullptr &&
                 dynamic_cast<Halvern::CustomDropDownMenu*>(view) == nullptr))
                continue;
            ++checked;
            EXPECT_EQ(text->getText(), engine->getParameterDisplayText(text->getTag(), nullptr))
                << "the value text of " << parameters.getParameterName(text->getTag()) << " after " << after;
        }
        EXPECT_EQ(checked, parameters.getNumParameters());
    }
    // The first value (in steps of 1/200) of parameter `index` whose text is `text`; -1 for none.
    float firstValueShowing(int index, const std::string& text) {
        for (int k = 0; k <= 200; ++k) {
            const float value = static_cast<float>(k) / 200.0f;
            if (js("String(plugin.getParameterDisplay(" + std::to_string(index) + ", " + std::to_string(value) +
                   "))") == text)
                return value;
        }
        return -1.0f;
    }
    // The panel's control bound to host parameter `index` (not its value text).
    CView* control(int index) {
        for (CView* view : views())
            if (auto* found = dynamic_cast<CControl*>(view);
                found != nullptr && found->getTag() == index &&
                dynamic_cast<Halvern::CustomParameterDisplayer*>(view) == nullptr)
                return view;
        ADD_FAILURE() << "no control of parameter " << index;
        return root;
    }
    // The main timer's work that is due `ms` from now (throttled loads), then the editor's idle.
    void passTime(int ms) {
        now += std::chrono::milliseconds(ms);
        engine->getMainTimer()->fire();
        editor->idle();
    }
    // The first row of the trace's colour in each column of `display`'s area of `picture`.
    static std::vector<int> traceColumns(const juce::Image& picture, Dvk::CustomWaveformDisplayer& display) {
        const zorv::gui::CRect area = display.getViewSize();
        zorv::gui::CPoint origin(area.left, area.top);
        display.localToFrame(origin);
        std::vector<int> rows;
        for (int x = 0; x < static_cast<int>(area.getWidth()); ++x)
            for (int y = 0; y < static_cast<int>(area.getHeight()); ++y)
                if (isTrace(picture.getPixelAt(static_cast<int>(origin.x) + x, static_cast<int>(origin.y) + y))) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }

    // The panel's waveform display of `module`.
    Dvk::CustomWaveformDisplayer* waveform(const std::string& module) {
        for (CView* view : views())
            if (auto* display = dynamic_cast<Dvk::CustomWaveformDisplayer*>(view);
                display != nullptr && display->getSampleSource() == module)
                return display;
        return nullptr;
    }
    // The single-cycle oscillator of the current preset named `module` (null when it has none).
    Dvk::Osc::SingleCycleOsc* singleCycle(const std::string& module) {
        return dynamic_cast<Dvk::Osc::SingleCycleOsc*>(engine->findPluginByName(module));
    }

    // In `picture`, every column of `display`'s curve shows the cycle `cycle` with the trace's
    // colour at the rows its samples map to, and nowhere else in the column. A column shows the
    // samples under it; the line to the next column's value and the trace's width (antialiased)
    // spread it by the neighbours' samples and two pixels.
    static void expectShowsCycle(const juce::Image& picture, Dvk::CustomWaveformDisplayer& display,
                                 const Halvern::Dsp::Wavetable<float>& cycle) {
        const zorv::gui::CRect& size = display.getViewSize();
        zorv::gui::CPoint origin(size.left, size.top);
        display.localToFrame(origin);
        const int columns = display.getNumPoints();
        ASSERT_GT(columns, 100);
        const auto x0 = static_cast<int>(origin.x) + display.getCanvasX();
        const auto y0 = static_cast<int>(origin.y);
        const int curveTop = y0 + display.getCanvasY(),
                  curveBottom = y0 + display.getCanvasY() + display.getCanvasHeight();
        const double step = static_cast<double>(cycle.size) / columns;
        int misses = 0, strays = 0;
        std::string missed;
        for (int c = 1; c + 1 < columns; ++c) {
            float lo = 1.0f, hi = -1.0f;
            const auto first = static_cast<uint64_t>(std::max(0.0, (c - 1) * step));
            const auto last = std::min<uint64_t>(static_cast<uint64_t>((c + 2) * step), cycle.size - 1);
            for (uint64_t i = first; i <= last; ++i) {
                lo = std::min(lo, cycle.samples()[i]);
                hi = std::max(hi, cycle.samples()[i]);
            }
            const int top = y0 + display.toY(hi) - 2, bottom = y0 + display.toY(lo) + 2;
            bool found = false;
            for (int y = curveTop; y < curveBottom; ++y) {
                if (!isTrace(picture.getPixelAt(x0 + c, y)))
                    continue;
                if (y >= top && y <= bottom)
                    found = true;
                else
                    ++strays;
            }
            if (!found) {
                ++misses;
                missed += " " + std::to_string(c);
            }
        }
        EXPECT_EQ(misses, 0) << "columns without the trace where the cycle's samples are:" << missed;
        EXPECT_EQ(strays, 0) << "trace pixels away from the cycle's samples";
    }
    // The trace's cyan (colors.properties "zorvWaveform.curveColor" #5CD6F0, antialiased), not
    // its fill, grid or the screen.
    static bool isTrace(const juce::Colour& pixel) { return pixel.getGreen() > 100 && pixel.getBlue() > 120; }

    // Second harmonic over fundamental of a held A4 (440 Hz) after its attack; the note ends
    // and dies away before the answer.
    double secondHarmonicRatio() {
        std::vector<float> ignored, held;
        renderBlock(ignored, {{0x90, 69, 100}});
        for (int block = 0; block < 8; ++block)
            renderBlock(ignored);
        for (int block = 0; block < 16; ++block)
            renderBlock(held);
        renderBlock(ignored, {{0x80, 69, 0}});
        for (int block = 0; block < 60; ++block)
            renderBlock(ignored);
        return hannBinMagnitude(held, 880.0, 44100.0) / hannBinMagnitude(held, 440.0, 44100.0);
    }

    // A left-button drag on `display` from `from` to `to` (fractions of its curve's width, at
    // the middle of its height), through a few moves, as the mouse does.
    static void drag(Dvk::CustomWaveformDisplayer& display, double from, double to) {
        const zorv::gui::CRect& size = display.getViewSize();
        const double y = size.top + display.getCanvasY() + display.getCanvasHeight() / 2.0;
        auto at = [&](double fraction) {
            return zorv::gui::CPoint(size.left + display.getCanvasX() + fraction * display.getCanvasWidth(), y);
        };
        const zorv::gui::CButtonState left(zorv::gui::kLButton);
        zorv::gui::CPoint where = at(from);
        display.onMouseDown(where, left);
        for (int k = 1; k <= 4; ++k) {
            where = at(from + (to - from) * k / 4.0);
            display.onMouseMoved(where, left);
        }
        display.onMouseUp(where, left);
    }

    bool resumed = false;
};

TEST_F(FactoryFrontPanel, TheWholeEditorIsTheDescriptionsSizeAndMatchesItsPicture) {
    ERect* rect = nullptr;
    ASSERT_EQ(engine->dispatcher(effEditGetRect, 0, 0, &rect, 0.0f), 1);
    ASSERT_NE(rect, nullptr);
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    EXPECT_EQ(root->getViewSize(), zorv::gui::CRect(0, 0, width, height)) << "the panel is the editor's size";
    EXPECT_EQ(editor->getFrame()->getViewSize(), zorv::gui::CRect(0, 0, width, height));
    const juce::Image picture = render();
    EXPECT_TRUE(GoldenImages(ZORV_GOLDEN_DIR, ZORV_GOLDEN_OUTPUT_DIR).matches(picture, "factory-front-panel"));
}

// At twice the size (the description's largest scale, as a high-density display starts) the panel
// is the same picture, twice as large: positions, sizes, fonts and the skin's bitmaps together;
// only the knobs' line widths, insets and marks are the skin's whole pixels at every scale.
TEST_F(FactoryFrontPanel, AtTwiceTheScaleThePanelIsTheSamePictureTwiceAsLarge) {
    namespace fs = std::filesystem;
    // The scale kept in the product's configuration (its folder exists in an installation) is
    // the one the next instance opens its editor at.
    const fs::path product = fs::path(engine->getConfiguration()->getPath()).parent_path();
    fs::create_directories(product);
    engine->getConfiguration()->setString("scaling", "2.000000");
    engine->getConfiguration()->setString("scalingFolder", "x2/");
    engine->getConfiguration()->save();
    closeInstance();
    openInstance();
    fs::remove_all(product);  // the other tests run at scale 1
    engine->getConfiguration()->setString("scaling", "1.000000");
    engine->getConfiguration()->setString("scalingFolder", "");
    ERect* rect = nullptr;
    ASSERT_EQ(engine->dispatcher(effEditGetRect, 0, 0, &rect, 0.0f), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 2000);
    EXPECT_EQ(rect->bottom - rect->top, 1656);
    EXPECT_EQ(root->getViewSize(), zorv::gui::CRect(0, 0, 2000, 1656));
    EXPECT_TRUE(GoldenImages(ZORV_GOLDEN_DIR, ZORV_GOLDEN_OUTPUT_DIR).matches(render(), "factory-front-panel-2x"));
}

// At the description's in-between scales the panel fills the editor: every item lies inside its
// parent and the window, nothing is left black at the edges, and the scale chooser shows it. The
// chooser offers the description's scales; a choice is kept in the configuration and the plug-in
// made next opens its editor at it.
TEST_F(FactoryFrontPanel, AtEveryScaleThePanelFillsTheEditorAndKeepsItsItemsInside) {
    namespace fs = std::filesystem;
    const picojson::value& scales = engine->getPluginDescription()->getValue("uiScales");
    const picojson::value& folders = engine->getPluginDescription()->getValue("uiScalesFolders");
    ASSERT_TRUE(scales.is<picojson::array>() && folders.is<picojson::array>());
    std::string described;
    for (size_t k = 0; k < scales.get<picojson::array>().size(); ++k)
        described += std::to_string(std::lround(scales.get<picojson::array>()[k].get<double>() * 100)) + " " +
                     folders.get<picojson::array>()[k].get<std::string>() + ",";
    EXPECT_EQ(js("ZorvFront.scales.map(function (s) { return s.percent + ' ' + s.folder + ','; }).join('')"),
              described)
        << "the chooser offers the description's scales";
    const fs::path product = fs::path(engine->getConfiguration()->getPath()).parent_path();
    fs::create_directories(product);
    for (const int percent : {125, 150}) {
        SCOPED_TRACE(percent);
        ASSERT_EQ(js("ZorvFront.chooseScale(" + std::to_string(percent) + ")"), "true");
        closeInstance();
        openInstance();
        const double scale = percent / 100.0;
        EXPECT_EQ(root->getViewSize(), zorv::gui::CRect(0, 0, std::floor(1000 * scale), std::floor(828 * scale)));
        EXPECT_EQ(js("ZorvFront.scale"), percent == 125 ? "1.25" : "1.5") << "measured from the style sheet";
        EXPECT_EQ(js("ZorvFront.controls.scale.text"), std::to_string(percent) + "%");
        for (CView* view : views()) {
            if (!view->isVisible())
                continue;
            // The keyboard lays its keys out itself, its first key one pixel left of its box at
            // every scale (its border hidden), as at scale 1.
            if (dynamic_cast<Dvk::CustomMidiKey*>(view) != nullptr)
                continue;
            const zorv::gui::CRect& size = view->getViewSize();
            const CView* parent = view->getParentView();
            ASSERT_NE(parent, nullptr);
            const double width = parent->getViewSize().getWidth(), height = parent->getViewSize().getHeight();
            EXPECT_TRUE(size.left >= 0 && size.top >= 0 && size.right <= width + 0.5 && size.bottom <= height + 0.5)
                << typeid(*view).name() << " at " << size.left << "," << size.top << " " << size.getWidth() << "x"
                << size.getHeight() << " leaves its parent (" << width << "x" << height << ")";
        }
        const juce::Image picture = render();
        for (const auto& [x, y] : {std::pair{picture.getWidth() - 2, picture.getHeight() - 2},
                                   std::pair{picture.getWidth() - 2, 2}, std::pair{2, picture.getHeight() - 2}}) {
            const juce::Colour pixel = picture.getPixelAt(x, y);
            EXPECT_GT(pixel.getRed() + pixel.getGreen() + pixel.getBlue(), 30) << "black at " << x << "," << y;
        }
    }
    ASSERT_EQ(js("ZorvFront.chooseScale(100)"), "true");
    EXPECT_EQ(js("ZorvFront.chooseScale(175)"), "false") << "only the described scales";
    closeInstance();
    openInstance();
    EXPECT_EQ(root->getViewSize(), zorv::gui::CRect(0, 0, 1000, 828));
    fs::remove_all(product);
}

// A scale chosen on the open panel is kept in the configuration file at once, as the plug-in
// keeps its own choice, and the chooser shows it; the open editor keeps its size and picture,
// and so does the editor opened again by the same plug-in: the plug-in takes the scale when it is
// made. The plug-in made next opens at it.
TEST_F(FactoryFrontPanel, AScaleChosenOnTheOpenPanelAppliesWhenThePlugInIsMadeNext) {
    namespace fs = std::filesystem;
    const fs::path product = fs::path(engine->getConfiguration()->getPath()).parent_path();
    fs::create_directories(product);
    const size_t sizeRequests = host.callsOf(audioMasterSizeWindow).size();
    driver.menuAnswers.push_back({2}); // the third entry: 150 %
    js("ZorvFront.controls.scale.click();");
    EXPECT_EQ(js("ZorvFront.controls.scale.text"), "150%");
    EXPECT_EQ(engine->getConfiguration()->getString("scaling", ""), "1.500000");
    EXPECT_EQ(engine->getConfiguration()->getString("scalingFolder", ""), "x1.5/");
    {
        std::ifstream file(engine->getConfiguration()->getPath());
        const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        picojson::value kept;
        ASSERT_EQ(picojson::parse(kept, saved), "") << saved;
        EXPECT_EQ(kept.get("scaling").to_str(), "1.500000") << saved;
        EXPECT_EQ(kept.get("scalingFolder").to_str(), "x1.5/") << saved;
    }
    editor->idle();
    editor->idle();
    EXPECT_EQ(root->getViewSize(), zorv::gui::CRect(0, 0, 1000, 828));
    EXPECT_EQ(host.callsOf(audioMasterSizeWindow).size(), sizeRequests) << "the host is asked for no new size";
    engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    ASSERT_EQ(engine->dispatcher(effEditOpen, 0, 0, hostWindow.handle(), 0.0f), 1);
    ASSERT_NE(editor->getFrontEndEditor(), nullptr);
    root = editor->getFrontEndEditor()->getRootPanel();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getViewSize(), zorv::gui::CRect(0, 0, 1000, 828));
    EXPECT_EQ(js("ZorvFront.controls.scale.text"), "150%") << "the kept choice";
    closeInstance();
    openInstance();
    EXPECT_EQ(root->getViewSize(), zorv::gui::CRect(0, 0, 1500, 1242));
    ASSERT_EQ(js("ZorvFront.chooseScale(100)"), "true");
    closeInstance();
    openInstance();
    EXPECT_EQ(root->getViewSize(), zorv::gui::CRect(0, 0, 1000, 828));
    EXPECT_TRUE(GoldenImages(ZORV_GOLDEN_DIR, ZORV_GOLDEN_OUTPUT_DIR).matches(render(), "factory-front-panel"));
    fs::remove_all(product);
}

// A frame larger than the panel (here a size kept from a state; a host forcing a size gives the
// same) shows the panel at its top left corner, its picture unchanged.
TEST_F(FactoryFrontPanel, AFrameLargerThanThePanelShowsItAtItsTopLeft) {
    picojson::object state;
    state["editorWidth"] = picojson::value(int64_t{1301});
    state["editorHeight"] = picojson::value(int64_t{1000});
    editor->readState(picojson::value(state));
    editor->idle();
    ASSERT_EQ(editor->getFrame()->getViewSize(), zorv::gui::CRect(0, 0, 1301, 1000));
    const juce::Image picture = render();
    EXPECT_EQ(editor->getFrontEndEditor()->getViewSize(), zorv::gui::CRect(0, 0, 1000, 828));
    EXPECT_TRUE(GoldenImages(ZORV_GOLDEN_DIR, ZORV_GOLDEN_OUTPUT_DIR)
                    .matches(picture.getClippedImage({0, 0, 1000, 828}).createCopy(), "factory-front-panel"));
}

// The project README shows docs/editor.png: it must be the editor as it renders now. It is made by
// scripts/screenshot.sh (the test host's window capture of the built bundle's editor);
// UPDATE_GOLDEN=1 build/tests/zorv_engine_gui_tests --gtest_filter=FactoryFrontPanel.TheReadme*
// writes this off-screen rendering in its place.
TEST_F(FactoryFrontPanel, TheReadmeScreenshotIsTheCurrentRendering) {
    EXPECT_TRUE(GoldenImages(ZORV_DOCS_DIR, ZORV_GOLDEN_OUTPUT_DIR).matches(render(), "editor"))
        << "docs/editor.png is stale";
}

TEST_F(FactoryFrontPanel, ThePackCarriesTheSkinsFontsWithTheirCopyright) {
    std::unique_ptr<Dvk::FileSystem> pack = Dvk::FileSystem::open(folder + "data.dvkz");
    ASSERT_TRUE(pack);
    for (const char* font : {"ui/fonts/DejaVuSans.ttf", "ui/fonts/DejaVuSansBold.ttf", "ui/fonts/DejaVuSansCondensed.ttf"})
        EXPECT_GT(pack->readTextFile(font, false).size(), 100000u) << font;
    EXPECT_NE(pack->readTextFile("ui/fonts/DejaVu-copyright.txt", false).find("Bitstream"), std::string::npos);
    EXPECT_FALSE(pack->readTextFile("ui/colors.properties", false).empty());
}

TEST_F(FactoryFrontPanel, EveryHostParameterHasExactlyOneControlAndAValueText) {
    const int count = parameters.getNumParameters();
    ASSERT_GT(count, 0);
    std::map<int, int> controls, texts;
    for (CView* view : views()) {
        auto* control = dynamic_cast<CControl*>(view);
        auto* item = dynamic_cast<Halvern::CustomPanelItem*>(view);
        if (control == nullptr || item == nullptr || item->getVstParameter() < 0)
            continue;
        const int parameter = item->getVstParameter();
        EXPECT_EQ(control->getTag(), parameter) << "the listener sets the parameter of the control's tag";
        if (control->getMouseEnabled())
            ++controls[parameter];
        if (dynamic_cast<Halvern::CustomParameterDisplayer*>(view) != nullptr ||
            dynamic_cast<Halvern::CustomDropDownMenu*>(view) != nullptr)
            ++texts[parameter];
    }
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(parameters.getParameterName(i));
        EXPECT_EQ(controls[i], 1) << "controls bound to parameter " << i;
        EXPECT_EQ(texts[i], 1) << "value texts of parameter " << i;
    }
    EXPECT_EQ(controls.size(), static_cast<size_t>(count)) << "a control bound to a parameter that does not exist";
}

TEST_F(FactoryFrontPanel, TheBrowserLoadsEachFactoryPresetAndTheControlsFollow) {
    const std::vector<std::string> names = presetList();
    ASSERT_EQ(names.size(), std::stoul(js("ZorvFront.expansion.numPresets")));
    ASSERT_GE(names.size(), 40u);
    EXPECT_EQ(browserText(), presetName()) << "the browser opens on the current preset";
    KeptWavetableSets keptSets;  // each wavetable set built once over the list
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        choosePreset(static_cast<int>(i));
        keptSets.keepLive();
        EXPECT_EQ(presetName(), names[i]);
        EXPECT_EQ(browserText(), names[i]);
        for (CView* view : views()) {
            auto* knob = dynamic_cast<Halvern::CustomKnob*>(view);
            if (knob != nullptr && knob->getTag() >= 0) {
                EXPECT_NEAR(knob->getValue(), engine->getParameter(knob->getTag()), 1e-5f)
                    << "the knob of parameter " << knob->getTag();
            }
        }
    }
}

// The browser lists the presets by the category each names, one sub-menu per category; the
// first preset of each category, chosen there, loads and the host hears it.
TEST_F(FactoryFrontPanel, TheBrowserGroupsThePresetsByCategoryAndEachIsHeard) {
    const std::vector<std::string> names = presetList();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(js("ZorvFront.browser.separators"), "/");
    std::vector<std::string> categories;
    std::map<std::string, size_t> firstOf;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string category = js("ZorvFront.categories[" + std::to_string(i) + "]");
        EXPECT_EQ(js("ZorvFront.browser.getEntry(" + std::to_string(i) + ")"), category + "/" + names[i]);
        if (firstOf.emplace(category, i).second)
            categories.push_back(category);
        else
            EXPECT_EQ(categories.back(), category) << names[i] << ": a category's presets stay together";
    }
    EXPECT_EQ(categories, (std::vector<std::string>{"Keys", "Bass", "Lead", "Pad", "Pluck", "Organ", "FX", "Sampled"}));
    for (const std::string& category : categories) {
        SCOPED_TRACE(category);
        const size_t at = firstOf[category];
        choosePreset(static_cast<int>(at));
        EXPECT_EQ(presetName(), names[at]);
        EXPECT_EQ(browserText(), names[at]);
        std::vector<float> signal;
        renderBlock(signal, {{0x90, 60, 100}});
        for (int block = 0; block < 30; ++block)
            renderBlock(signal);
        renderBlock(signal, {{0x80, 60, 0}});
        float peak = 0.0f;
        for (float sample : signal)
            peak = std::max(peak, std::fabs(sample));
        EXPECT_GT(peak, 0.01f) << names[at] << " is not heard";
        for (int block = 0; block < 400; ++block) // its release and effects' tails end
            renderBlock(signal);
    }
}

TEST_F(FactoryFrontPanel, PreviousAndNextWrapAroundTheList) {
    const std::vector<std::string> names = presetList();
    ASSERT_FALSE(names.empty());
    choosePreset(0);
    ASSERT_EQ(presetName(), names.front());
    press("zorvPrev");
    EXPECT_EQ(presetName(), names.back());
    EXPECT_EQ(browserText(), names.back());
    press("zorvNext");
    EXPECT_EQ(presetName(), names.front());
    press("zorvNext");
    EXPECT_EQ(presetName(), names[1]);
}

TEST_F(FactoryFrontPanel, TheChosenPresetSurvivesAStateRoundTrip) {
    const std::vector<std::string> names = presetList();
    const auto glass = std::find(names.begin(), names.end(), "Glass Keys");
    ASSERT_NE(glass, names.end());
    choosePreset(static_cast<int>(glass - names.begin()));
    void* data = nullptr;
    const auto size = engine->dispatcher(effGetChunk, 0, 0, &data, 0.0f);
    ASSERT_GT(size, 0);
    const std::string chunk(static_cast<const char*>(data), static_cast<size_t>(size));
    choosePreset(0);
    ASSERT_NE(presetName(), "Glass Keys");
    std::string copy = chunk;
    engine->dispatcher(effSetChunk, 0, static_cast<VstIntPtr>(copy.size()), copy.data(), 0.0f);
    EXPECT_EQ(presetName(), "Glass Keys");
    EXPECT_EQ(browserText(), "Glass Keys") << "the browser follows a restored state";
}

TEST_F(FactoryFrontPanel, AKeyClickPlaysItsNoteLightsTheKeyAndTheMetersFollow) {
    Dvk::CustomMidiKey* a4 = key(69);
    ASSERT_NE(a4, nullptr) << "the keyboard has A4";
    std::vector<float> signal;
    renderBlock(signal);
    EXPECT_EQ(meterPeak(0), 0.0) << "silence before the note";
    zorv::gui::CPoint where = a4->getViewSize().getCenter();
    a4->onMouseDown(where, zorv::gui::CButtonState(zorv::gui::kLButton));
    EXPECT_EQ(a4->getValue(), 1.0f) << "the clicked key is shown down";
    signal.clear();
    for (int block = 0; block < 40; ++block)
        renderBlock(signal);
    const auto pitch = PitchMeter(44100.0).measure(signal.data() + 8192, signal.size() - 8192);
    ASSERT_TRUE(pitch.valid);
    EXPECT_NEAR(1200.0 * std::log2(pitch.hz / 440.0), 0.0, 5.0) << "the initial preset plays A4 at 440 Hz";
    EXPECT_GT(meterPeak(0), 0.01);
    EXPECT_GT(meterPeak(1), 0.01);

    a4->onMouseUp(where, zorv::gui::CButtonState(zorv::gui::kLButton));
    EXPECT_EQ(a4->getValue(), 0.0f);
    for (int block = 0; block < 200; ++block)  // 2.3 s: the release has ended
        renderBlock(signal);
    // The bars fall as the updater refreshes them (every 33 ms, here every 4 blocks of silence)
    // below the meters' floor of -60 dB (the description's "vuMeterDbMin").
    for (int refresh = 0; refresh < 100; ++refresh) {
        meterPeak(0);
        meterPeak(1);
        for (int block = 0; block < 4; ++block)
            renderBlock(signal);
    }
    EXPECT_LT(meterPeak(0), 0.001) << "the meters fall back in silence";
    EXPECT_LT(meterPeak(1), 0.001);

    // A note of the host lights its key once the editor idles.
    renderBlock(signal, {{0x90, 60, 100}});
    editor->idle();
    ASSERT_NE(key(60), nullptr);
    EXPECT_EQ(key(60)->getValue(), 1.0f) << "a host note lights its key";
    renderBlock(signal, {{0x80, 60, 0}});
    editor->idle();
    EXPECT_EQ(key(60)->getValue(), 0.0f);
}

TEST_F(FactoryFrontPanel, TheAdditiveDisplayShowsItsOscillatorsCycleAndFollowsThePreset) {
    // Init's additive oscillator plays a sine; Unison Saw's a saw (a fall across the screen).
    for (const char* preset : {"Init", "Unison Saw"}) {
        SCOPED_TRACE(preset);
        choosePreset(preset);
        Dvk::CustomWaveformDisplayer* display = waveform("add1");
        ASSERT_NE(display, nullptr);
        Dvk::Osc::SingleCycleOsc* oscillator = singleCycle("add1");
        ASSERT_NE(oscillator, nullptr);
        ASSERT_NE(display->getWaveformProviderInUse(), nullptr) << "the display found the preset's oscillator";
        expectShowsCycle(render(), *display, oscillator->getBaseWaveform());
    }
    EXPECT_EQ(js("ZorvFront.waveforms[1].missing.visible"), "false");
    EXPECT_EQ(js("ZorvFront.waveforms[0].missing.visible"), "true") << "Unison Saw has no wavetable oscillator";
    EXPECT_EQ(js("ZorvFront.waveforms[1].deformers.visible"), "true");
    EXPECT_EQ(js("ZorvFront.waveforms[0].deformers.visible"), "false") << "the wavetable oscillator has no deformers";
    choosePreset("Init");
    EXPECT_EQ(js("ZorvFront.waveforms[0].missing.visible"), "false");
    EXPECT_NE(waveform("osc1")->getWaveformProviderInUse(), nullptr);
}

TEST_F(FactoryFrontPanel, TheWavetableDisplayFollowsWavePosition) {
    Dvk::CustomWaveformDisplayer* display = waveform("osc1");
    ASSERT_NE(display, nullptr);
    const zorv::gui::CRect area = display->getViewSize();
    zorv::gui::CPoint origin(area.left, area.top);
    display->localToFrame(origin);
    auto traceColumns = [&](const juce::Image& picture) {
        std::vector<int> rows;
        for (int x = 0; x < static_cast<int>(area.getWidth()); ++x)
            for (int y = 0; y < static_cast<int>(area.getHeight()); ++y)
                if (isTrace(picture.getPixelAt(static_cast<int>(origin.x) + x, static_cast<int>(origin.y) + y))) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    };
    const std::vector<int> triangle = traceColumns(render());
    // The host moves Wave Position to the first row (a sine): the display draws it at once.
    engine->setParameter(std::stoi(js("wavePosition")), 0.0f);
    const std::vector<int> sine = traceColumns(render());
    EXPECT_NE(sine, triangle);
}

TEST_F(FactoryFrontPanel, ADragOnTheAdditiveDisplayBendsItsCycleAndTheSpectrum) {
    Dvk::CustomWaveformDisplayer* display = waveform("add1");
    ASSERT_NE(display, nullptr);
    ASSERT_NE(singleCycle("add1"), nullptr);
    EXPECT_EQ(js("ZorvFront.waveforms[1].deformers.getEntry(ZorvFront.waveforms[1].deformers.current)"), "PWM");
    // A triangle and a sine: odd harmonics only.
    const double before = secondHarmonicRatio();
    EXPECT_LT(before, 0.01);
    const auto& original = singleCycle("add1")->getBaseWaveform();
    const std::vector<float> cycle(original.samples(), original.samples() + original.size);
    drag(*display, 0.5, 0.25);
    const auto& bent = singleCycle("add1")->getBaseWaveform();
    // Phase 0.3 now shows the cycle near 0.53 (the grab at 0.5 moved to 0.25).
    const auto at = static_cast<size_t>(0.3 * static_cast<double>(bent.size));
    EXPECT_GT(std::fabs(bent.samples()[at] - cycle[at]), 0.1f) << "the oscillator keeps the bent cycle";
    expectShowsCycle(render(), *display, bent);
    EXPECT_GT(secondHarmonicRatio(), 0.05) << "the pulse-width bend adds even harmonics";
}

// The oscillator screens show what each preset plays: the analog-model oscillator and the
// shape lanes have a screen and a title of their own, and a preset with one oscillator says so
// on the other screen rather than that an oscillator is missing.
TEST_F(FactoryFrontPanel, TheOscillatorScreensShowWhatThePresetPlays) {
    struct Case {
        const char* preset;
        const char* firstTitle;
        const char* module;
        bool secondShown;
    };
    const Case cases[] = {
        {"Init", "WAVETABLE SHAPE", "osc1", true},
        {"Analog Pluck", "ANALOG SHAPE", "qv1", false},
        {"Shape Lanes", "SHAPE LANES", "tk1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        choosePreset(c.preset);
        EXPECT_EQ(js("ZorvFront.waveforms[0].title.text"), c.firstTitle);
        EXPECT_EQ(js("ZorvFront.waveforms[0].missing.visible"), "false");
        Dvk::CustomWaveformDisplayer* display = waveform(c.module);
        ASSERT_NE(display, nullptr);
        EXPECT_NE(display->getWaveformProviderInUse(), nullptr) << "the display found the preset's oscillator";
        EXPECT_EQ(js("ZorvFront.waveforms[1].missing.visible"), c.secondShown ? "false" : "true");
        if (!c.secondShown) {
            EXPECT_EQ(js("ZorvFront.waveforms[1].missing.text.indexOf('NO ')"), "-1") << "a named note, not a miss";
        }
    }
    // The analog oscillator's trace is on its screen.
    choosePreset("Analog Pluck");
    Dvk::CustomWaveformDisplayer* display = waveform("qv1");
    ASSERT_NE(display, nullptr);
    const juce::Image picture = render();
    const zorv::gui::CRect area = display->getViewSize();
    zorv::gui::CPoint origin(area.left, area.top);
    display->localToFrame(origin);
    int traced = 0;
    for (int x = 0; x < static_cast<int>(area.getWidth()); ++x)
        for (int y = 0; y < static_cast<int>(area.getHeight()); ++y)
            if (isTrace(picture.getPixelAt(static_cast<int>(origin.x) + x, static_cast<int>(origin.y) + y))) {
                ++traced;
                break;
            }
    EXPECT_GT(traced, static_cast<int>(area.getWidth()) * 9 / 10);
}

// Glide drives the wavetable and the additive oscillator: it shows its value in every factory
// preset that has either, also where only the second of them is there (it showed nothing when
// the first was missing).
TEST_F(FactoryFrontPanel, GlideShowsAValueWhereverItDrivesAnOscillator) {
    const int32_t glide = std::stoi(js("glide"));
    int shown = 0;
    for (const std::string& preset : presetList()) {
        SCOPED_TRACE(preset);
        choosePreset(preset);
        if (engine->findPluginByName("osc1") == nullptr && engine->findPluginByName("add1") == nullptr)
            continue;
        EXPECT_FALSE(engine->getParameterDisplayText(glide, nullptr).empty());
        ++shown;
    }
    EXPECT_GE(shown, 10);
}

// The square at the last wave position: its flat top is one even line, the same rows in every
// column (a hair's difference between samples once left stray pixels above it).
TEST_F(FactoryFrontPanel, TheSquaresFlatTopIsAnEvenLine) {
    engine->setParameter(std::stoi(js("wavePosition")), 1.0f);
    Dvk::CustomWaveformDisplayer* display = waveform("osc1");
    ASSERT_NE(display, nullptr);
    const juce::Image picture = render();
    const zorv::gui::CRect area = display->getViewSize();
    zorv::gui::CPoint origin(area.left, area.top);
    display->localToFrame(origin);
    auto traceRows = [&](int x) {
        std::vector<int> rows;
        for (int y = 0; y < static_cast<int>(area.getHeight()); ++y)
            if (isTrace(picture.getPixelAt(static_cast<int>(origin.x) + x, static_cast<int>(origin.y) + y)))
                rows.push_back(y);
        return rows;
    };
    const int width = static_cast<int>(area.getWidth());
    const std::vector<int> first = traceRows(width / 20);
    ASSERT_FALSE(first.empty());
    for (int x = width / 20; x < width * 9 / 20; ++x) {
        EXPECT_EQ(traceRows(x), first) << "column " << x;
    }
}

// Ctrl+click on a knob returns its parameter to the parameter list's default (the declared one,
// else that of the module parameter it drives), whatever preset plays now.
TEST_F(FactoryFrontPanel, CtrlClickResetsAKnobToTheParameterListsDefault) {
    choosePreset("Unison Saw");
    int knobs = 0;
    for (CView* view : views()) {
        auto* knob = dynamic_cast<Halvern::CustomKnob*>(view);
        if (knob == nullptr || knob->getTag() < 0)
            continue;
        const int index = knob->getTag();
        SCOPED_TRACE(parameters.getParameterName(index));
        const float declared = engine->getEngineParameterDefault(index);
        engine->setParameter(index, declared < 0.5f ? 0.93f : 0.07f);
        passTime(50);
        zorv::gui::CPoint where = knob->getViewSize().getCenter();
        knob->onMouseDown(where, zorv::gui::CButtonState(zorv::gui::kLButton | zorv::gui::kControl));
        EXPECT_NEAR(engine->getParameter(index), declared, 1e-6f);
        EXPECT_NEAR(knob->getValue(), declared, 1e-6f);
        ++knobs;
    }
    EXPECT_GE(knobs, 20);
}

// Save keeps the sound as a user preset in the data folder's "presets", under the name typed and
// the category chosen; the browser lists it beside the pack's presets, loads it, and still has it
// after the pack is installed again. A name that is not a file name is refused with a message
// and writes nothing anywhere.
TEST_F(FactoryFrontPanel, SaveKeepsTheSoundAsAUserPresetTheBrowserListsAndLoads) {
    namespace fs = std::filesystem;
    const int cutoff = parameterIndex("Cutoff");
    auto files = [&] {
        size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(folder).parent_path().parent_path()))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    };
    // The product's own folder, where its configuration is kept, exists in an installation
    // (taken away at the end: the other tests run without it).
    const fs::path product = fs::path(engine->getConfiguration()->getPath()).parent_path();
    fs::create_directories(product);
    auto save = [&](const std::string& name, int category) {
        js("ZorvFront.controls.saveOpen.whenClick(0, 0)");
        EXPECT_EQ(js("ZorvFront.controls.saveBar.visible"), "true");
        js("ZorvFront.controls.saveName.text = " + picojson::value(name).serialize());
        driver.menuAnswers.push_back({category});
        js("ZorvFront.controls.saveCategory.click()");
        js("ZorvFront.controls.save.whenClick(0, 0)");
    };

    // The bar over the browser: the name to type (the current preset's to start with), the
    // category (the current preset's), Save and Cancel.
    choosePreset("Warm Pad");
    js("ZorvFront.controls.saveOpen.whenClick(0, 0)");
    EXPECT_EQ(js("ZorvFront.controls.saveName.text"), "Warm Pad");
    EXPECT_EQ(js("ZorvFront.controls.saveCategory.text"), "Pad");
    EXPECT_TRUE(GoldenImages(ZORV_GOLDEN_DIR, ZORV_GOLDEN_OUTPUT_DIR)
                    .matches(render().getClippedImage(juce::Rectangle<int>(0, 0, 1000, 56)), "factory-front-panel-save-bar"));
    js("ZorvFront.controls.saveCancel.whenClick(0, 0)");
    EXPECT_EQ(js("ZorvFront.controls.saveBar.visible"), "false");
    engine->setParameter(cutoff, 0.21f);
    passTime(50);
    save("My Dark Pad", 3);
    EXPECT_EQ(js("ZorvFront.controls.saveBar.visible"), "false");
    EXPECT_TRUE(fs::is_regular_file(folder + "presets/My Dark Pad.dvkp"));
    EXPECT_EQ(presetName(), "My Dark Pad");
    EXPECT_EQ(browserText(), "My Dark Pad");
    const std::vector<std::string> names = presetList();
    const auto at = std::find(names.begin(), names.end(), "My Dark Pad");
    ASSERT_NE(at, names.end()) << "the browser lists the user preset";
    EXPECT_EQ(js("ZorvFront.categories[" + std::to_string(at - names.begin()) + "]"), "Pad");
    EXPECT_EQ(names.size(), std::stoul(js("ZorvFront.expansion.numPresets")) + 1) << "the pack's presets stay listed";

    // Names that are not file names: refused with a message, nothing written.
    const size_t before = files();
    const char* refused[] = {"../Outside", "Sub/Folder", "Back\\Slash", "..", ".hidden", "Bell\x07", "Tab\tName",
                             "What?", ""};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        const size_t shown = alerts.alerts().size();
        save(name, 0);
        ASSERT_EQ(alerts.alerts().size(), shown + 1) << "a message says why";
        EXPECT_NE(alerts.alerts().back().message.find("not saved"), std::string::npos);
        EXPECT_EQ(js("ZorvFront.controls.saveBar.visible"), "true") << "the name can be typed again";
        js("ZorvFront.controls.saveCancel.whenClick(0, 0)");
        EXPECT_EQ(files(), before);
        EXPECT_EQ(presetName(), "My Dark Pad");
    }

    choosePreset("Init");
    ASSERT_NE(engine->getParameter(cutoff), 0.21f);
    choosePreset("My Dark Pad");
    EXPECT_NEAR(engine->getParameter(cutoff), 0.21f, 1e-4f) << "the user preset loads its sound";

    // The pack installed again over the old one: the user preset stays, in its category.
    closeInstance();
    fs::copy_file(ZORV_DATA_PACK, folder + "data.dvkz", fs::copy_options::overwrite_existing);
    openInstance();
    choosePreset("Init");
    const std::vector<std::string> again = presetList();
    const auto kept = std::find(again.begin(), again.end(), "My Dark Pad");
    ASSERT_NE(kept, again.end());
    EXPECT_EQ(js("ZorvFront.categories[" + std::to_string(kept - again.begin()) + "]"), "Pad");
    choosePreset("My Dark Pad");
    EXPECT_NEAR(engine->getParameter(cutoff), 0.21f, 1e-4f);
    fs::remove_all(product);
}

// A preset chosen on the panel plays its full wavetable set as soon as it is shown: the set is
// built while the preset is read (its band-limited tables per note, no stand-in).
TEST_F(FactoryFrontPanel, APresetChosenOnThePanelPlaysItsFullWavetableSetAtOnce) {
    choosePreset("Warm Pad");
    auto* oscillator = dynamic_cast<Dvk::Osc::WavetableOsc*>(engine->findPluginByName("osc1"));
    ASSERT_NE(oscillator, nullptr);
    Dvk::Osc::WavetableFileLoader& loader = oscillator->getLoader();
    ASSERT_NE(loader.getWavetableSet(), nullptr);
    EXPECT_GT(loader.getWavetableSet()->getRow(0)->getNumTables(), 1u);
    EXPECT_EQ(presetName(), "Warm Pad");
}

// A value text can depend on other parameters (LFO Rate reads as a note division while LFO Sync
// is on) and on the preset: every text follows every parameter set by the host, by the panel's
// own control, by a preset and by a restored state.
TEST_F(FactoryFrontPanel, EveryValueTextFollowsEveryParameterItDependsOn) {
    const int count = parameters.getNumParameters();
    const int wavetable = parameterIndex("Wavetable");
    for (int index = 0; index < count; ++index) {
        if (index == wavetable)
            continue;  // loads a wavetable set per value; its display is checked on its own
        for (const float value : {1.0f, 0.37f, 0.0f}) {
            engine->setParameter(index, value);
            passTime(50);  // the editor's idle brings the controls along
            expectValueTextsCurrent(parameters.getParameterName(index) + " = " + std::to_string(value));
        }
    }

    const int rate = parameterIndex("LFO Rate");
    const int sync = parameterIndex("LFO Sync");
    auto rateText = [&] { return js("ZorvFront.valueTexts.filter(function (t) { return t.vstParameter === " +
                                    std::to_string(rate) + "; })[0].text"); };
    engine->setParameter(rate, 0.4f);
    // The panel's switch, as a click sets it.
    js("ZorvFront.controls[" + std::to_string(sync) + "].setValueAutomated(1)");
    ASSERT_EQ(engine->getParameter(sync), 1.0f);
    EXPECT_EQ(rateText().find("Hz"), std::string::npos) << "a synced rate reads as a division: " << rateText();
    expectValueTextsCurrent("the Sync switch on");
    void* data = nullptr;
    const auto size = engine->dispatcher(effGetChunk, 0, 0, &data, 0.0f);
    ASSERT_GT(size, 0);
    std::string chunk(static_cast<const char*>(data), static_cast<size_t>(size));
    js("ZorvFront.controls[" + std::to_string(sync) + "].setValueAutomated(0)");
    EXPECT_NE(rateText().find("Hz"), std::string::npos) << "a free rate reads in Hz: " << rateText();
    expectValueTextsCurrent("the Sync switch off");
    engine->dispatcher(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), chunk.data(), 0.0f);
    passTime(50);
    EXPECT_EQ(rateText().find("Hz"), std::string::npos) << "the restored synced rate: " << rateText();
    expectValueTextsCurrent("a restored state");
    for (const char* preset : {"Unison Saw", "Analog Pluck", "Init"}) {
        choosePreset(preset);
        expectValueTextsCurrent(preset);
    }
}

// The wavetable list loads its set a moment after the choice: the display draws the new set
// once it is there, as a display opened afresh on it does, without Wave Position moving.
TEST_F(FactoryFrontPanel, TheWavetableDisplayFollowsTheWavetableList) {
    const int wavetable = parameterIndex("Wavetable");
    Dvk::CustomWaveformDisplayer* display = waveform("osc1");
    ASSERT_NE(display, nullptr);
    const std::vector<int> before = traceColumns(render(), *display);
    ASSERT_FALSE(before.empty());
    const float pwm = firstValueShowing(wavetable, "pwm"); // the knob's value that picks the set "pwm"
    ASSERT_GE(pwm, 0.0f) << "the list offers \"pwm\"";
    // The panel's knob, as a drag sets it.
    js("ZorvFront.controls[" + std::to_string(wavetable) + "].setValueAutomated(" + std::to_string(pwm) + ")");
    ASSERT_EQ(engine->getParameterDisplayText(wavetable, nullptr), "pwm");
    passTime(20);  // the panel hears of the change; the set loads 100 ms after the last change
    const uint64_t redraws = display->getRedrawRequests();
    passTime(250);
    EXPECT_GT(display->getRedrawRequests(), redraws) << "the loaded set is not drawn on screen";
    const std::vector<int> after = traceColumns(render(), *display);
    EXPECT_NE(after, before) << "the display still shows the former set";

    // A fresh editor on the same sound draws what the display shows now.
    engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    ASSERT_EQ(engine->dispatcher(effEditOpen, 0, 0, hostWindow.handle(), 0.0f), 1);
    root = editor->getFrontEndEditor()->getRootPanel();
    display = waveform("osc1");
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(traceColumns(render(), *display), after);
}

// Presses, drags and releases the left button at `from` (frame coordinates) through the frame, as
// the mouse does.
void dragThroughFrame(zorv::gui::CFrame& frame, zorv::gui::CPoint from, double dy) {
    const zorv::gui::CButtonState left(zorv::gui::kLButton);
    zorv::gui::CPoint at = from;
    frame.onMouseDown(at, left);
    for (int k = 1; k <= 4; ++k) {
        at = zorv::gui::CPoint(from.x, from.y + dy * k / 4.0);
        frame.onMouseMoved(at, left);
    }
    frame.onMouseUp(at, left);
}

zorv::gui::CPoint centreInFrame(const CView& view) {
    zorv::gui::CPoint centre = view.getViewSize().getCenter();
    view.localToFrame(centre);
    return centre;
}

// An alert the engine raises while the editor is open shows on the panel at the editor's next
// idle, in words and with an OK button, and still goes to the log (the hook installed before the
// editor). While it shows, the panel behind it takes no input; OK dismisses it.
TEST_F(FactoryFrontPanel, AnAlertShowsOnThePanelUntilOkDismissesIt) {
    Dvk::EditorAlertView* shown = editor->getAlertView();
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->isShowing());
    const size_t logged = alerts.count();
    js("ZorvFront.controls.saveOpen.whenClick(0, 0)");
    js("ZorvFront.controls.saveName.text = 'Pad/Test'");
    js("ZorvFront.controls.save.whenClick(0, 0)");
    ASSERT_EQ(alerts.count(), logged + 1) << "the log hears of it";
    passTime(16);
    ASSERT_TRUE(shown->isShowing());
    EXPECT_NE(shown->shownMessage().find("not saved"), std::string::npos) << shown->shownMessage();
    const juce::Image picture = render();
    EXPECT_TRUE(GoldenImages(ZORV_GOLDEN_DIR, ZORV_GOLDEN_OUTPUT_DIR).matches(picture, "factory-front-panel-alert"));

    zorv::gui::CFrame& frame = *editor->getFrame();
    const int cutoff = parameterIndex("Cutoff");
    const float before = engine->getParameter(cutoff);
    const size_t automated = host.calls().size();
    dragThroughFrame(frame, centreInFrame(*control(cutoff)), -60.0);
    EXPECT_EQ(engine->getParameter(cutoff), before) << "the knob behind the alert moved";
    EXPECT_EQ(host.calls().size(), automated);
    ASSERT_TRUE(shown->isShowing());

    zorv::gui::CPoint ok = shown->buttonRect(0).getCenter();
    ASSERT_GT(ok.x, 0.0);
    frame.onMouseDown(ok, zorv::gui::CButtonState(zorv::gui::kLButton));
    frame.onMouseUp(ok, zorv::gui::CButtonState(zorv::gui::kLButton));
    EXPECT_FALSE(shown->isShowing());
    EXPECT_EQ(js("ZorvFront.controls.saveBar.visible"), "true") << "the name can be typed again";
    dragThroughFrame(frame, centreInFrame(*control(cutoff)), -60.0);
    EXPECT_NE(engine->getParameter(cutoff), before) << "the panel takes input again";

    // One not yet dismissed when the editor closes shows again when it opens; those raised while
    // it is closed go to the log at once, and the newest few show when it opens, after it.
    Halvern::messageBox("Dravik Engine", "Unable to write presets/X.dvkp!");
    passTime(16);
    ASSERT_TRUE(shown->isShowing());
    engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    const size_t loggedBeforeClosed = alerts.count();
    std::vector<std::string> expected{"Unable to write presets/X.dvkp!"};
    for (int i = 0; i < 10; ++i) {
        const std::string message = "Unable to write presets/Closed " + std::to_string(i) + ".dvkp!";
        Halvern::messageBox("Dravik Engine", message);
        if (i >= 10 - static_cast<int>(Dvk::EditorAlerts::kMaxKeptWhileClosed))
            expected.push_back(message);
    }
    EXPECT_EQ(alerts.count(), loggedBeforeClosed + 10) << "the log hears of each at once";
    ASSERT_EQ(engine->dispatcher(effEditOpen, 0, 0, hostWindow.handle(), 0.0f), 1);
    root = editor->getFrontEndEditor()->getRootPanel();
    Dvk::EditorAlertView* reopened = editor->getAlertView();
    ASSERT_NE(reopened, nullptr);
    std::vector<std::string> seen;
    for (size_t i = 0; i <= expected.size() && reopened->isShowing(); ++i) {
        seen.push_back(reopened->shownMessage());
        reopened->chooseShown(0);
    }
    EXPECT_EQ(seen, expected);
    // Once no engine editor exists, alerts go to the log alone: the next engine's editor does not
    // show what was raised meanwhile.
    closeInstance();
    const size_t loggedAfter = alerts.count();
    Halvern::messageBox("Dravik Engine", "Between two engines");
    EXPECT_EQ(alerts.count(), loggedAfter + 1);
    openInstance();
    passTime(16);
    EXPECT_FALSE(editor->getAlertView()->isShowing()) << editor->getAlertView()->shownMessage();
}

// Saving over a user preset asks first (Cancel, or a dismissed question, writes nothing and
// leaves the bar open); the name of a factory preset is refused with an alert, whatever its
// case, so the list never holds two presets of one name.
TEST_F(FactoryFrontPanel, SavingOverAUserPresetAsksFirstAndAFactoryNameIsRefused) {
    namespace fs = std::filesystem;
    const fs::path product = fs::path(engine->getConfiguration()->getPath()).parent_path();
    fs::create_directories(product);
    const int cutoff = parameterIndex("Cutoff");
    auto save = [&](const std::string& name) {
        js("ZorvFront.controls.saveOpen.whenClick(0, 0)");
        js("ZorvFront.controls.saveName.text = " + picojson::value(name).serialize());
        js("ZorvFront.controls.save.whenClick(0, 0)");
    };
    auto fileText = [&](const std::string& name) {
        std::ifstream in(folder + "presets/" + name + ".dvkp");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    choosePreset("Warm Pad");
    engine->setParameter(cutoff, 0.21f);
    passTime(50);
    save("Mine");
    EXPECT_TRUE(driver.askedQuestions.empty()) << "a new name asks nothing";
    const std::string first = fileText("Mine");
    ASSERT_FALSE(first.empty());

    engine->setParameter(cutoff, 0.83f);
    passTime(50);
    const struct {
        std::vector<int32_t> answers;
        bool replaced;
    } cases[] = {{{1}, false}, {{}, false}, {{0}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers.empty() ? -1 : c.answers[0]);
        driver.askedQuestions.clear();
        driver.dialogAnswers.assign(c.answers.begin(), c.answers.end());
        save("Mine");
        ASSERT_EQ(driver.askedQuestions.size(), 1u);
        EXPECT_NE(driver.askedQuestions[0].message.find("\"Mine\""), std::string::npos);
        EXPECT_EQ(driver.askedQuestions[0].buttons, (std::vector<std::string>{"Replace", "Cancel"}));
        EXPECT_EQ(fileText("Mine") != first, c.replaced);
        EXPECT_EQ(js("ZorvFront.controls.saveBar.visible"), c.replaced ? "false" : "true");
        EXPECT_FALSE(editor->getAlertView()->isShowing())
            << "an answered question leaves the panel: " << editor->getAlertView()->shownTitle() << ": "
            << editor->getAlertView()->shownMessage();
        js("ZorvFront.controls.saveCancel.whenClick(0, 0)");
    }

    for (const char* name : {"Init", "init", "Acid Bass"}) {
        SCOPED_TRACE(name);
        const size_t logged = alerts.count();
        save(name);
        ASSERT_EQ(alerts.count(), logged + 1);
        EXPECT_NE(alerts.alerts().back().message.find("factory preset"), std::string::npos);
        EXPECT_FALSE(fs::exists(folder + "presets/" + std::string(name) + ".dvkp"));
        js("ZorvFront.controls.saveCancel.whenClick(0, 0)");
    }
    const std::vector<std::string> names = presetList();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Init"), 1);
    fs::remove_all(product);
}

// A drop-down's entries are the steps the current preset's module has, made again at every
// preset change, and the chosen entry shows whole beside the arrow.
TEST_F(FactoryFrontPanel, TheFilterTypeListFollowsThePresetAndShowsWholeNames) {
    const int type = parameterIndex("Filter Type");
    const std::string menu = "ZorvFront.controls[" + std::to_string(type) + "]";
    for (const char* preset : {"Acid Bass", "Airy Pad", "Ladder Bass", "Edge Lead", "Velvet Pluck", "Init"}) {
        SCOPED_TRACE(preset);
        choosePreset(preset);
        passTime(50);
        const int steps = std::stoi(js("plugin.getParameterNumSteps(" + std::to_string(type) + ")"));
        ASSERT_EQ(std::stoi(js(menu + ".numEntries")), steps);
        // The entry the engine's text names for the current value (the texts the list is made of).
        EXPECT_EQ(js(menu + ".text"), js("String(plugin.getParameterDisplay(" + std::to_string(type) +
                                         ", plugin.getParameter(" + std::to_string(type) + ")))"));
        for (int k = 0; k < steps; ++k) {
            const std::string shown = js("String(plugin.getParameterDisplay(" + std::to_string(type) + ", " +
                                         std::to_string(k) + " / " + std::to_string(steps - 1) + "))");
            EXPECT_EQ(js(menu + ".getEntry(" + std::to_string(k) + ")"), shown);
        }
        // Each step chosen shows its whole name beside the arrow.
        const float kept = engine->getParameter(type);
        for (int k = 0; k < steps; ++k) {
            engine->setParameter(type, static_cast<float>(k) / static_cast<float>(steps - 1));
            passTime(50);
            EXPECT_EQ(js(menu + ".text"), js(menu + ".getEntry(" + std::to_string(k) + ")"));
            EXPECT_LE(std::stod(js(menu + ".getStringWidth(" + menu + ".text)")),
                      std::stod(js("ZorvFront.choiceTextWidth()")))
                << js(menu + ".text") << " is cut under the arrow";
        }
        engine->setParameter(type, kept);
        passTime(50);
        driver.menuAnswers.push_back({});
        js(menu + ".click()");
        ASSERT_FALSE(driver.shownMenus.empty());
        EXPECT_EQ(driver.shownMenus.back().titles.size(), static_cast<size_t>(steps));
    }
    choosePreset("Ladder Bass");
    const juce::Image picture = render();
    const CView* box = control(type);
    const zorv::gui::CRect area = box->getViewSize();
    zorv::gui::CPoint origin(area.left, area.top);
    box->localToFrame(origin);
    EXPECT_TRUE(GoldenImages(ZORV_GOLDEN_DIR, ZORV_GOLDEN_OUTPUT_DIR)
                    .matches(picture.getClippedImage(juce::Rectangle<int>(static_cast<int>(origin.x) - 6,
                                                                          static_cast<int>(origin.y) - 40,
                                                                          static_cast<int>(area.getWidth()) + 12, 76)),
                             "factory-front-panel-filter-type"));
}

// The cells of parameters that move only modules the current preset lacks are dimmed and take
// no input: a drag on them moves nothing and the host hears nothing. A preset with the module
// makes them live again.
TEST_F(FactoryFrontPanel, CellsOfModulesThePresetLacksAreInactiveAndIgnoreInput) {
    zorv::gui::CFrame& frame = *editor->getFrame();
    const int position = parameterIndex("Wave Position");
    choosePreset("Acid Bass");
    ASSERT_EQ(engine->findPluginByName("osc1"), nullptr) << "the preset plays no wavetable oscillator";
    for (const char* name : {"Wavetable Level", "Wave Position", "Wavetable"}) {
        const int index = parameterIndex(name);
        EXPECT_EQ(js("ZorvFront.controls[" + std::to_string(index) + "].mouseEnabled"), "false") << name;
        EXPECT_EQ(js("ZorvFront.sectionItems.filter(function (e) { return e.indices.indexOf(" + std::to_string(index) +
                     ") >= 0; })[0].shade.visible"),
                  "true")
            << name << ": its section lies under the shade";
    }
    for (const char* name : {"Cutoff", "Attack", "Level", "Glide"})
        EXPECT_EQ(js("ZorvFront.controls[" + std::to_string(parameterIndex(name)) + "].mouseEnabled"), "true") << name;
    const float before = engine->getParameter(position);
    const size_t automated = host.calls().size();
    dragThroughFrame(frame, centreInFrame(*control(position)), -60.0);
    EXPECT_EQ(engine->getParameter(position), before);
    EXPECT_EQ(host.calls().size(), automated) << "the host heard of an inactive knob";
    const juce::Image picture = render();
    EXPECT_TRUE(GoldenImages(ZORV_GOLDEN_DIR, ZORV_GOLDEN_OUTPUT_DIR)
                    .matches(picture.getClippedImage(juce::Rectangle<int>(0, 56, 1000, 300)),
                             "factory-front-panel-inactive-sections"));

    choosePreset("Init");
    ASSERT_NE(engine->findPluginByName("osc1"), nullptr);
    EXPECT_EQ(js("ZorvFront.controls[" + std::to_string(position) + "].mouseEnabled"), "true");
    dragThroughFrame(frame, centreInFrame(*control(position)), -60.0);
    EXPECT_NE(engine->getParameter(position), before);
    EXPECT_GT(host.calls().size(), automated);
}

// A Wavetable choice on the panel loads once, 100 ms after the last change of a burst (the
// throttled changer): the display keeps the previous set until then and draws the chosen one
// after it.
TEST_F(FactoryFrontPanel, TheWavetableDisplayFollowsAChoiceOnceItsLoadRan) {
    const int wavetable = parameterIndex("Wavetable");
    Dvk::CustomWaveformDisplayer* display = waveform("osc1");
    ASSERT_NE(display, nullptr);
    std::vector<int> before = traceColumns(render(), *display);
    for (const char* set : {"pwm", "basic-shapes"}) {
        SCOPED_TRACE(set);
        const float value = firstValueShowing(wavetable, set);
        ASSERT_GE(value, 0.0f);
        js("ZorvFront.controls[" + std::to_string(wavetable) + "].setValueAutomated(" + std::to_string(value) + ")");
        for (int elapsed = 0; elapsed < 48; elapsed += 16)
            passTime(16);
        EXPECT_EQ(traceColumns(render(), *display), before) << "loaded before the burst's delay ran out";
        const uint64_t redraws = display->getRedrawRequests();
        passTime(150);
        EXPECT_GT(display->getRedrawRequests(), redraws) << "not drawn after the load";
        EXPECT_EQ(engine->getParameterDisplayText(wavetable, nullptr), set);
        const std::vector<int> after = traceColumns(render(), *display);
        EXPECT_NE(after, before) << "the display does not show the chosen set";
        before = traceColumns(render(), *display);
    }
}
} // namespace
} // namespace zorv::test

// Input and scale on the factory front panel (content/ui) over the built factory pack, through
// the panel's own event path (the frame's entry points, as the window hands them on): a press
// after a list closed without a choice lands where it is made; a scale chosen while the editor is
// open draws as a fresh open at that scale (the keyboard included), so does one written into
// "config.json" at the next open; the editor never opens larger
// than the screen the toolkit driver reports; Shift in mid-drag changes the rate without a jump;
// choice knobs rest on their steps; a switch steps on every click, Ctrl held or not, and every
// control says in its tooltip how it is used.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/gui/panels/CustomDropDownMenu.h"
#include "engine/gui/panels/CustomFader.h"
#include "engine/gui/panels/CustomKnob.h"
#include "engine/gui/panels/GenericCustomButton.h"
#include "engine/gui/widgets/CustomMidiKey.h"
#include "framework/core/Configuration.h"
#include "framework/gui/GuiProperties.h"
#include "tests/engine/gui/frontend/FactoryPanelFixture.h"
#include "tests/support/gui/GoldenImage.h"

namespace zorv::test {
namespace {

using zorv::gui::CButtonState;
using zorv::gui::CPoint;
using zorv::gui::CView;
using zorv::gui::CViewContainer;
namespace fs = std::filesystem;

class FactoryPanelInput : public FactoryPanelFixture {
protected:
    void TearDown() override {
        if (engine != nullptr)
            closeInstance();
        if (!product.empty())
            fs::remove_all(product); // the other tests start at scale 1
        Halvern::GuiProperties::setScaling("", 1.0f);
        FactoryPanelFixture::TearDown();
    }
    void refreshRoot() {
        ASSERT_NE(editor->getFrontEndEditor(), nullptr);
        root = editor->getFrontEndEditor()->getRootPanel();
        ASSERT_NE(root, nullptr);
    }
    // The product's folder, where the configuration keeps the scale, as in an installation.
    void keepScale(const std::string& scale, const std::string& scaleFolder) {
        product = fs::path(engine->getConfiguration()->getPath()).parent_path();
        fs::create_directories(product);
        engine->getConfiguration()->setString("scaling", scale);
        engine->getConfiguration()->setString("scalingFolder", scaleFolder);
        engine->getConfiguration()->save();
    }
    // A scale chosen on the open panel, applied at the editor's next idles.
    void chooseScaleWhileOpen(int percent) {
        if (product.empty()) {
            product = fs::path(engine->getConfiguration()->getPath()).parent_path();
            fs::create_directories(product);
        }
        ASSERT_EQ(js("window.chooseScale(" + std::to_string(percent) + ")"), "true");
        editor->idle(); // reopens at the scale
        editor->idle(); // hands the size to the host
        refreshRoot();
    }

    template <typename T>
    T* find(const std::function<bool(T&)>& wanted) {
        std::vector<CView*> all;
        collect(root, all);
        for (CView* view : all)
            if (auto* typed = dynamic_cast<T*>(view); typed != nullptr && view->isVisible() && wanted(*typed))
                return typed;
        ADD_FAILURE() << "no such view";
        return nullptr;
    }
    template <typename T>
    T* bound(const std::string& parameter) {
        const int index = parameterIndex(parameter);
        return find<T>([index](T& view) { return view.getTag() == index; });
    }
    // The centre of `view` in frame coordinates.
    static CPoint centre(const CView& view) {
        CPoint at = view.getViewSize().getCenter();
        view.localToFrame(at);
        return at;
    }

    // ---- the mouse, through the frame as the window hands it on --------------------------------
    void press(CPoint at, int32_t buttons = zorv::gui::kLButton) {
        editor->getFrame()->platformOnMouseDown(at, CButtonState(buttons));
    }
    void moveTo(CPoint at, int32_t buttons = zorv::gui::kLButton) {
        editor->getFrame()->platformOnMouseMoved(at, CButtonState(buttons));
    }
    void release(CPoint at) { editor->getFrame()->platformOnMouseUp(at, CButtonState(zorv::gui::kLButton)); }
    // A drag from `from`, `up` pixels upwards in steps of 4, released there.
    void drag(CPoint from, int up, int32_t modifiers = 0) {
        press(from, zorv::gui::kLButton | modifiers);
        CPoint at = from;
        for (int moved = 0; moved < up;) {
            moved = std::min(up, moved + 4);
            at = CPoint(from.x, from.y - moved);
            moveTo(at, zorv::gui::kLButton | modifiers);
        }
        release(at);
    }

    fs::path product;
};

using DropDown = Halvern::CustomDropDownMenu;

// A list closed without a choice (Escape, or a click outside it: the menu answers nothing and
// took the press's release) leaves nothing behind: the next press drags a knob, steps the preset
// or opens a list, and the host hears the drag.
TEST_F(FactoryPanelInput, APressAfterAListClosedWithoutAChoiceLandsWhereItIsMade) {
    const int cutoff = parameterIndex("Cutoff");
    struct Case {
        const char* list;
        const char* then;
    };
    for (const Case& c : {Case{"filter type", "drag cutoff"}, Case{"scale", "drag cutoff"},
                          Case{"filter type", "next preset"}, Case{"scale", "open filter type"}}) {
        SCOPED_TRACE(std::string(c.list) + ", then " + c.then);
        DropDown* filterType = bound<DropDown>("Filter Type");
        DropDown* scale = find<DropDown>([](DropDown& d) { return d.getText() == "100%"; });
        ASSERT_TRUE(filterType != nullptr && scale != nullptr);
        const size_t shown = driver.shownMenus.size();
        press(centre(std::string(c.list) == "scale" ? *scale : *filterType)); // dismissed: no answer queued
        ASSERT_EQ(driver.shownMenus.size(), shown + 1) << "the list opened";
        if (std::string(c.then) == "drag cutoff") {
            const float before = engine->getParameter(cutoff);
            host.clear();
            drag(centre(*bound<Halvern::CustomKnob>("Cutoff")), 20);
            EXPECT_GT(engine->getParameter(cutoff), before + 0.05f);
            EXPECT_FALSE(host.callsOf(audioMasterAutomate).empty()) << "the host hears the drag";
            engine->setParameter(cutoff, before);
        } else if (std::string(c.then) == "next preset") {
            const std::string name = js("String(plugin.programName)");
            const CPoint next =
                centre(*find<Halvern::CustomKickButton>([](auto& b) { return b.getName() == "zorvNext"; }));
            press(next);
            release(next);
            EXPECT_NE(js("String(plugin.programName)"), name);
        } else {
            press(centre(*filterType));
            EXPECT_EQ(driver.shownMenus.size(), shown + 2) << "the Filter Type list opened";
        }
        now += std::chrono::milliseconds(100);
        engine->getMainTimer()->fire();
        editor->idle();
    }
}

// The height of the title's lit letters ("ZORV SYNTH", white on the title bar) and the width of
// the lowest white key's lit face along its bottom row, in pixels of `picture`: what a font or a
// bitmap kept from another scale gives away.
struct ScaleProbes {
    int titleHeight = 0;
    int whiteKeyWidth = 0;
};
ScaleProbes probe(const juce::Image& picture, const CView& lowestWhiteKey, double scale) {
    auto lit = [](const juce::Colour& c) { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200; };
    ScaleProbes out;
    int top = -1, bottom = -1;
    for (int y = 0; y < static_cast<int>(60 * scale); ++y)
        for (int x = 0; x < static_cast<int>(195 * scale); ++x)
            if (lit(picture.getPixelAt(x, y))) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
    out.titleHeight = top < 0 ? 0 : bottom - top + 1;
    CPoint at = lowestWhiteKey.getViewSize().getCenter();
    lowestWhiteKey.localToFrame(at);
    const int y = static_cast<int>(at.y + lowestWhiteKey.getViewSize().getHeight() * 0.4);
    int left = static_cast<int>(at.x), right = static_cast<int>(at.x);
    while (left > 0 && lit(picture.getPixelAt(left - 1, y)))
        --left;
    while (right + 1 < picture.getWidth() && lit(picture.getPixelAt(right + 1, y)))
        ++right;
    out.whiteKeyWidth = right - left + 1;
    return out;
}

// A scale chosen while the editor is open draws the whole panel at it at once (positions, fonts,
// bitmaps, the keyboard, and the hit areas with them): the same picture as a fresh open at that
// scale, the reviewed one where there is one; the title's letters and the keys measure the scale
// times their size at 100 %.
TEST_F(FactoryPanelInput, AScaleChosenWhileOpenDrawsAsAFreshOpenAtThatScale) {
    auto lowestWhiteKey = [this] {
        return find<Dvk::CustomMidiKey>([](Dvk::CustomMidiKey& key) { return key.getNote() == 36; });
    };
    const ScaleProbes at100 = probe(render(), *lowestWhiteKey(), 1.0);
    ASSERT_GT(at100.titleHeight, 10);
    ASSERT_GT(at100.whiteKeyWidth, 15);
    const struct {
        int from, to;
        const char* golden;
    } cases[] = {{100, 200, "factory-front-panel-2x"}, {125, 100, "factory-front-panel"}, {200, 125, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " % -> " + std::to_string(c.to) + " %");
        chooseScaleWhileOpen(c.from);
        closeInstance();
        openInstance(); // a fresh start at `from`
        chooseScaleWhileOpen(c.to);
        const juce::Image changed = render();
        const double scale = c.to / 100.0;
        const ScaleProbes seen = probe(changed, *lowestWhiteKey(), scale);
        EXPECT_NEAR(seen.titleHeight, at100.titleHeight * scale, 2.0) << "the title's font";
        EXPECT_NEAR(seen.whiteKeyWidth, at100.whiteKeyWidth * scale, 2.0) << "the keys' bitmaps";
        if (c.golden != nullptr) {
            EXPECT_TRUE(GoldenImages(ZORV_GOLDEN_DIR, ZORV_GOLDEN_OUTPUT_DIR).matches(changed, c.golden));
        }
        // The hit areas moved and grew with the picture: a drag at the knob's new place moves it.
        const int cutoff = parameterIndex("Cutoff");
        const float before = engine->getParameter(cutoff);
        drag(centre(*bound<Halvern::CustomKnob>("Cutoff")), 20);
        EXPECT_GT(engine->getParameter(cutoff), before + 0.05f);
        closeInstance();
        openInstance(); // a fresh start at the kept `to`
        const juce::Image fresh = render();
        ASSERT_EQ(fresh.getBounds(), changed.getBounds());
        const ImageDifference difference = compareImages(changed, fresh);
        EXPECT_TRUE(withinTolerance(difference))
            << "chosen while open differs from a fresh open in " << difference.differingPixels << " pixels";
        if (!withinTolerance(difference)) {
            const juce::File file(juce::String(ZORV_GOLDEN_OUTPUT_DIR) + "/front-panel-" + std::to_string(c.from) +
                                  "-to-" + std::to_string(c.to) + "-chosen-while-open.png");
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            juce::FileOutputStream out(file);
            juce::PNGImageFormat().writeImageToStream(changed, out);
        }
    }
}

// The keyboard's keys grow with the scale: at 200 % its white keys span twice their width and
// height at 100 %, whether the editor started at the scale or it was chosen while open.
TEST_F(FactoryPanelInput, TheKeyboardGrowsWithTheScale) {
    auto whiteKeys = [this] {
        zorv::gui::CRect span;
        bool any = false;
        std::vector<CView*> all;
        collect(root, all);
        for (CView* view : all) {
            auto* key = dynamic_cast<Dvk::CustomMidiKey*>(view);
            const int name = key != nullptr ? key->getNote() % 12 : 1;
            if (name == 1 || name == 3 || name == 6 || name == 8 || name == 10)
                continue;
            zorv::gui::CRect r = key->getViewSize();
            CPoint topLeft(r.left, r.top);
            key->localToFrame(topLeft);
            r.moveTo(topLeft.x, topLeft.y);
            span = any ? span.unite(r) : r;
            any = true;
        }
        return span;
    };
    const zorv::gui::CRect at100 = whiteKeys();
    ASSERT_GT(at100.getWidth(), 500);
    chooseScaleWhileOpen(200);
    const zorv::gui::CRect chosen = whiteKeys();
    EXPECT_NEAR(chosen.getWidth(), 2 * at100.getWidth(), 4);
    EXPECT_NEAR(chosen.getHeight(), 2 * at100.getHeight(), 4);
    closeInstance();
    openInstance(); // a fresh start at the kept 200 %
    const zorv::gui::CRect started = whiteKeys();
    EXPECT_NEAR(started.getWidth(), 2 * at100.getWidth(), 4);
    EXPECT_NEAR(started.getHeight(), 2 * at100.getHeight(), 4);
}

// A scale written into "config.json" while the host runs (by hand) applies at the editor's next
// open, the whole panel with it.
TEST_F(FactoryPanelInput, AScaleWrittenIntoTheConfigurationAppliesAtTheNextOpen) {
    keepScale("1.000000", "");  // the product's folder, as in an installation
    const std::string path = engine->getConfiguration()->getPath();
    {
        std::ofstream file(path, std::ios::trunc);
        file << R"({"scaling": "2.000000", "scalingFolder": "x2/"})";
    }
    engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    ASSERT_EQ(engine->dispatcher(effEditOpen, 0, 0, hostWindow.handle(), 0.0f), 1);
    refreshRoot();
    editor->idle();  // the host is asked for the new size
    ERect* rect = nullptr;
    ASSERT_EQ(engine->dispatcher(effEditGetRect, 0, 0, &rect, 0.0f), 1);
    EXPECT_EQ(rect->right - rect->left, 2000);
    EXPECT_EQ(root->getViewSize(), zorv::gui::CRect(0, 0, 2000, 1656));
    EXPECT_TRUE(GoldenImages(ZORV_GOLDEN_DIR, ZORV_GOLDEN_OUTPUT_DIR).matches(render(), "factory-front-panel-2x"));
}

// The editor never opens wider or taller than the screen it is on: the kept (or chosen) scale
// gives way to the largest offered one that fits; the configuration keeps what the user chose.
TEST_F(FactoryPanelInput, TheScaleFitsTheScreen) {
    struct Case {
        const char* kept;
        zorv::gui::CRect screen;
        double width, height;
    };
    const Case cases[] = {
        {"2.000000", {0, 0, 1920, 1200}, 1250, 1035}, // 150 % and 200 % are taller than the screen
        {"1.500000", {0, 0, 1280, 1024}, 1000, 828},
        {"2.000000", {0, 0, 2560, 1440}, 1500, 1242},
        {"1.250000", {0, 0, 800, 600}, 1000, 828}, // nothing fits: the smallest offered
        {"2.000000", {}, 2000, 1656},              // no screen known: the kept scale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept + std::string(" on ") + std::to_string(c.screen.getWidth()));
        keepScale(c.kept, c.kept == std::string("2.000000")   ? "x2/"
                          : c.kept == std::string("1.500000") ? "x1.5/"
                                                              : "x1.25/");
        driver.screen = c.screen;
        closeInstance();
        openInstance();
        ERect* rect = nullptr;
        ASSERT_EQ(engine->dispatcher(effEditGetRect, 0, 0, &rect, 0.0f), 1);
        EXPECT_EQ(rect->right - rect->left, c.width);
        EXPECT_EQ(rect->bottom - rect->top, c.height);
        EXPECT_EQ(root->getViewSize(), zorv::gui::CRect(0, 0, c.width, c.height));
        EXPECT_EQ(engine->getConfiguration()->getString("scaling", ""), c.kept) << "the choice is kept";
    }
    // Chosen on the open panel: the same.
    driver.screen = zorv::gui::CRect(0, 0, 1920, 1200);
    chooseScaleWhileOpen(200);
    EXPECT_EQ(root->getViewSize(), zorv::gui::CRect(0, 0, 1250, 1035));
}

// Shift pressed in the middle of a drag on the panel slows the drag from there on: no jump.
TEST_F(FactoryPanelInput, ShiftInMidDragGoesOnWithoutAJump) {
    const int resonance = parameterIndex("Resonance");
    const CPoint from = centre(*bound<Halvern::CustomKnob>("Resonance"));
    press(from);
    moveTo(CPoint(from.x, from.y - 20));
    const float coarse = engine->getParameter(resonance);
    moveTo(CPoint(from.x, from.y - 22), zorv::gui::kLButton | zorv::gui::kShift);
    const float fine = engine->getParameter(resonance);
    EXPECT_GE(fine, coarse) << "no jump back";
    EXPECT_LT(fine - coarse, 0.01f) << "two pixels at the fine rate";
    moveTo(CPoint(from.x, from.y - 42), zorv::gui::kLButton | zorv::gui::kShift);
    EXPECT_NEAR(engine->getParameter(resonance) - fine, (engine->getParameter(resonance) - coarse) * 10.0f / 11.0f,
                1e-3f);
    release(CPoint(from.x, from.y - 42));
}

// A choice knob (Wavetable, Sub Octave) moves in steps: wherever a drag ends, the knob and the host
// rest on one of its values, and the host hears no value between them.
TEST_F(FactoryPanelInput, AChoiceKnobDraggedRestsOnItsSteps) {
    for (const char* name : {"Sub Octave", "Wavetable"}) {
        SCOPED_TRACE(name);
        const int index = parameterIndex(name);
        const int32_t steps = engine->getParameterStepCount(index);
        ASSERT_GE(steps, 2);
        Halvern::CustomKnob* knob = bound<Halvern::CustomKnob>(name);
        // A short drag stays on its step: the host hears no other value.
        const float resting = knob->getValue();
        host.clear();
        drag(centre(*knob), 2);
        EXPECT_FLOAT_EQ(knob->getValue(), resting);
        for (const FakeVstHost::Call& call : host.callsOf(audioMasterAutomate))
            EXPECT_TRUE(call.index != index || call.opt == resting) << "the host heard " << call.opt;
        for (int up : {3, 7, 13, 29}) {
            drag(centre(*knob), up);
            const float value = knob->getValue();
            const float onStep = std::round(value * static_cast<float>(steps - 1)) / static_cast<float>(steps - 1);
            EXPECT_FLOAT_EQ(value, onStep) << "after " << up << " pixels";
            EXPECT_FLOAT_EQ(engine->getParameter(index), value);
        }
        // A value between the steps from outside shows the step the engine plays.
        engine->setParameter(index, 0.5f / static_cast<float>(steps));
        now += std::chrono::milliseconds(50);
        engine->getMainTimer()->fire();
        editor->idle();
        EXPECT_FLOAT_EQ(knob->getValue(), 0.0f);
    }
}

// A switch steps on every left click, with Ctrl held too (only knobs and faders reset).
TEST_F(FactoryPanelInput, CtrlClickStepsASwitchLikeAClick) {
    const int sync = parameterIndex("LFO Sync");
    const float initial = engine->getParameter(sync);
    const CPoint at = centre(*bound<Halvern::CustomButton>("LFO Sync"));
    press(at, zorv::gui::kLButton | zorv::gui::kControl);
    release(at);
    const float stepped = engine->getParameter(sync);
    EXPECT_NE(stepped, initial);
    press(at, zorv::gui::kLButton | zorv::gui::kControl);
    release(at);
    EXPECT_FLOAT_EQ(engine->getParameter(sync), initial); // two frames: back again
}

// Every control that resets (knobs and faders bound to a parameter) says so in its tooltip;
// the switches say how they switch. The frame shows the tooltip of the view under the mouse.
TEST_F(FactoryPanelInput, EveryControlThatResetsSaysSoInItsTooltip) {
    std::vector<CView*> all;
    collect(root, all);
    int controls = 0;
    int switches = 0;
    for (CView* view : all) {
        auto* item = dynamic_cast<Halvern::CustomPanelItem*>(view);
        if (item == nullptr || item->getParameterIndex() < 0)
            continue;
        if (dynamic_cast<Halvern::CustomButton*>(view) != nullptr) {
            ++switches;
            EXPECT_EQ(view->getTooltipText(), Halvern::kSwitchTooltip)
                << parameters.getParameterName(item->getParameterIndex());
            continue;
        }
        const bool resets =
            dynamic_cast<Halvern::CustomKnob*>(view) != nullptr || dynamic_cast<Halvern::CustomFader*>(view) != nullptr;
        if (!resets)
            continue;
        ++controls;
        EXPECT_NE(view->getTooltipText().find("Ctrl+click resets"), std::string::npos)
            << parameters.getParameterName(item->getParameterIndex());
    }
    EXPECT_GE(controls + switches, 25);
    EXPECT_GE(switches, 1);
    moveTo(centre(*bound<Halvern::CustomButton>("LFO Sync")), 0);
    EXPECT_EQ(editor->getFrame()->getTooltipText(), Halvern::kSwitchTooltip);
    moveTo(centre(*bound<Halvern::CustomKnob>("Cutoff")), 0);
    EXPECT_EQ(editor->getFrame()->getTooltipText(), Halvern::kDragControlTooltip);
}

} // namespace
} // namespace zorv::test

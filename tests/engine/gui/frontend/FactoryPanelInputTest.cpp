// Input and scale on the factory front panel (content/ui) over the built factory pack, through
// the panel's own event path (the frame's entry points, as the window hands them on): a press
// after a list closed without a choice lands where it is made; a plug-in made after a scale was
// chosen draws the whole panel at it (the keyboard included), while a scale written into
// "config.json" waits for the plug-in made next; the editor never opens larger than the screen
// the toolkit driver reports; Shift in mid-drag rescales the whole drag; choice knobs move and
// show their values like any knob; and Ctrl+click toggles a switch like a plain click.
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
    // A scale chosen on the panel, then a new plug-in, which takes it when it is made.
    void startAtScale(int percent) {
        if (product.empty()) {
            product = fs::path(engine->getConfiguration()->getPath()).parent_path();
            fs::create_directories(product);
        }
        ASSERT_EQ(js("ZorvFront.chooseScale(" + std::to_string(percent) + ")"), "true");
        closeInstance();
        openInstance();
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

// A plug-in made after a scale was chosen draws the whole panel at it (positions, fonts,
// bitmaps, the keyboard, and the hit areas with them): the reviewed picture where there is one;
// the title's letters and the keys measure the scale times their size at 100 %.
TEST_F(FactoryPanelInput, APlugInMadeAfterAScaleWasChosenDrawsAtIt) {
    auto lowestWhiteKey = [this] {
        return find<Dvk::CustomMidiKey>([](Dvk::CustomMidiKey& key) { return key.getNote() == 36; });
    };
    const ScaleProbes at100 = probe(render(), *lowestWhiteKey(), 1.0);
    ASSERT_GT(at100.titleHeight, 10);
    ASSERT_GT(at100.whiteKeyWidth, 15);
    const struct {
        int to;
        const char* golden;
    } cases[] = {{200, "factory-front-panel-2x"}, {125, nullptr}, {100, "factory-front-panel"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.to) + " %");
        startAtScale(c.to);
        const juce::Image picture = render();
        const double scale = c.to / 100.0;
        const ScaleProbes seen = probe(picture, *lowestWhiteKey(), scale);
        EXPECT_NEAR(seen.titleHeight, at100.titleHeight * scale, 2.0) << "the title's font";
        EXPECT_NEAR(seen.whiteKeyWidth, at100.whiteKeyWidth * scale, 2.0) << "the keys' bitmaps";
        if (c.golden != nullptr) {
            EXPECT_TRUE(GoldenImages(ZORV_GOLDEN_DIR, ZORV_GOLDEN_OUTPUT_DIR).matches(picture, c.golden));
        }
        // The hit areas moved and grew with the picture: a drag at the knob's place moves it.
        const int cutoff = parameterIndex("Cutoff");
        const float before = engine->getParameter(cutoff);
        drag(centre(*bound<Halvern::CustomKnob>("Cutoff")), 20);
        EXPECT_GT(engine->getParameter(cutoff), before + 0.05f);
    }
}

// The keyboard's keys grow with the scale: at 200 % its white keys span twice their width and
// height at 100 %.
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
    startAtScale(200);
    const zorv::gui::CRect started = whiteKeys();
    EXPECT_NEAR(started.getWidth(), 2 * at100.getWidth(), 4);
    EXPECT_NEAR(started.getHeight(), 2 * at100.getHeight(), 4);
}

// The plug-in reads the scale kept in "config.json" when it is made: a scale written there while
// the host runs (by hand) leaves the editor opened again at the plug-in's scale.
TEST_F(FactoryPanelInput, AScaleWrittenIntoTheConfigurationWaitsForThePlugInMadeNext) {
    keepScale("1.000000", "");  // the product's folder, as in an installation
    const std::string path = engine->getConfiguration()->getPath();
    {
        std::ofstream file(path, std::ios::trunc);
        file << R"({"scaling": "2.000000", "scalingFolder": "x2/"})";
    }
    engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    ASSERT_EQ(engine->dispatcher(effEditOpen, 0, 0, hostWindow.handle(), 0.0f), 1);
    refreshRoot();
    editor->idle();
    ERect* rect = nullptr;
    ASSERT_EQ(engine->dispatcher(effEditGetRect, 0, 0, &rect, 0.0f), 1);
    EXPECT_EQ(rect->right - rect->left, 1000);
    EXPECT_EQ(root->getViewSize(), zorv::gui::CRect(0, 0, 1000, 828));
    EXPECT_TRUE(GoldenImages(ZORV_GOLDEN_DIR, ZORV_GOLDEN_OUTPUT_DIR).matches(render(), "factory-front-panel"));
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
    // Chosen on the panel: the same for the plug-in made next, which keeps the choice.
    driver.screen = zorv::gui::CRect(0, 0, 1920, 1200);
    startAtScale(200);
    EXPECT_EQ(root->getViewSize(), zorv::gui::CRect(0, 0, 1250, 1035));
    EXPECT_EQ(js("ZorvFront.scale"), "1.25") << "the panel is laid out at the fitted scale";
    EXPECT_EQ(js("ZorvFront.controls.scale.text"), "200%") << "the kept choice";
    EXPECT_EQ(engine->getConfiguration()->getString("scaling", ""), "2.000000");
}

// Shift pressed in the middle of a drag on the panel rescales the whole way from the press: the
// fine rate applies to all of it, so the value falls back towards where the drag began.
TEST_F(FactoryPanelInput, ShiftInMidDragRescalesTheWholeDrag) {
    const int resonance = parameterIndex("Resonance");
    const CPoint from = centre(*bound<Halvern::CustomKnob>("Resonance"));
    const float start = engine->getParameter(resonance);
    press(from);
    moveTo(CPoint(from.x, from.y - 20));
    const float coarse = engine->getParameter(resonance) - start;
    ASSERT_GT(coarse, 0.0f);
    moveTo(CPoint(from.x, from.y - 22), zorv::gui::kLButton | zorv::gui::kShift);
    EXPECT_NEAR(engine->getParameter(resonance) - start, coarse * 2.2f / 20.0f, 1e-3f) << "22 pixels, all fine";
    moveTo(CPoint(from.x, from.y - 42), zorv::gui::kLButton);
    EXPECT_NEAR(engine->getParameter(resonance) - start, coarse * 42.0f / 20.0f, 1e-3f) << "42 pixels, all coarse";
    release(CPoint(from.x, from.y - 42));
}

// A choice knob (Wavetable, Sub Octave) is a knob like the others: a drag moves it by the knob's
// own steps and the host hears the value it shows; the engine plays the choice that value maps
// to. A value between the choices from outside is shown as it is.
TEST_F(FactoryPanelInput, AChoiceKnobMovesAndShowsItsValueLikeAnyKnob) {
    for (const char* name : {"Sub Octave", "Wavetable"}) {
        SCOPED_TRACE(name);
        const int index = parameterIndex(name);
        ASSERT_GE(engine->getParameterStepCount(index), 2);
        Halvern::CustomKnob* knob = bound<Halvern::CustomKnob>(name);
        engine->setParameter(index, 0.0f);
        now += std::chrono::milliseconds(50);
        engine->getMainTimer()->fire();
        editor->idle();
        ASSERT_FLOAT_EQ(knob->getValue(), 0.0f);
        for (int up : {2, 7}) {
            const float before = knob->getValue();
            drag(centre(*knob), up);
            EXPECT_GT(knob->getValue(), before) << "after " << up << " pixels";
            EXPECT_FLOAT_EQ(engine->getParameter(index), knob->getValue());
        }
        const float between = 0.5f / static_cast<float>(engine->getParameterStepCount(index));
        engine->setParameter(index, between);
        now += std::chrono::milliseconds(50);
        engine->getMainTimer()->fire();
        editor->idle();
        EXPECT_FLOAT_EQ(knob->getValue(), between);
    }
}

// A switch has no reset gesture: Ctrl+click toggles it like a plain click.
TEST_F(FactoryPanelInput, CtrlClickTogglesASwitchLikeAPlainClick) {
    const int sync = parameterIndex("LFO Sync");
    const float initial = engine->getParameter(sync);
    const CPoint at = centre(*bound<Halvern::CustomButton>("LFO Sync"));
    press(at); // a plain click toggles
    release(at);
    const float toggled = engine->getParameter(sync);
    EXPECT_NE(toggled, initial);
    press(at, zorv::gui::kLButton | zorv::gui::kControl);
    release(at);
    EXPECT_FLOAT_EQ(engine->getParameter(sync), initial);
    press(at, zorv::gui::kLButton | zorv::gui::kControl);
    release(at);
    EXPECT_FLOAT_EQ(engine->getParameter(sync), toggled);
}

} // namespace
} // namespace zorv::test

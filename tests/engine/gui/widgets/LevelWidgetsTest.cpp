// The level lamp and bar: their script classes, smoothing, provider binding through preset loads
// and module removal, peak hold on a driven clock, and how the bar fills.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "engine/gui/widgets/CustomChannelVuLed.h"
#include "engine/gui/widgets/CustomChannelVuMeter.h"
#include "engine/instrument/DvkLayer.h"
#include "tests/engine/gui/widgets/MeterFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::CustomChannelVuLed;
using Dvk::CustomChannelVuMeter;
using zorv::gui::CColor;

// Drives the level lamp and the level bar from three sides: script properties, levels handed
// straight to showLevel, and the engine's own meters read on a tick. The bar keeps a provider name
// and a provider pointer, and much of the testing concerns how the two part and meet again when
// the bar is attached, a preset loads or a module goes away. Peak hold runs on a clock the test
// moves itself. The drawing tests at the end render the bar into a bitmap and sample single pixels
// on each side of the expected edges.
class LevelWidgets : public zorv::test::MeterFixture {
protected:
    // The provider is named before the bar is attached, so the name is only stored at first and
    // the look-up happens in addView. The text is pasted between single quotes and must not
    // contain one.
    CustomChannelVuMeter* meter(const char* provider) {
        js(std::string("var m = new VuMeter('Meter'); m.provider = '") + provider + "'; window.addView(m);");
        return native<CustomChannelVuMeter>("m");
    }
    // Looks the layer up anew on each call, so a comparison never uses a pointer from before a
    // load. The result is null when layer1 is missing or is not a DvkLayer.
    Halvern::VuMeterProvider* layerMeter() {
        auto* layer = dynamic_cast<Dvk::DvkLayer*>(engine->findPluginByName("layer1"));
        return layer != nullptr ? &layer->getOutputMeter() : nullptr;
    }
};

TEST_F(LevelWidgets, ScriptClassesCheckTheirArgumentsAndAccess) {
    // Every item made here goes into the window, which owns it from then on.
    js("var m = new VuMeter('m'); var b = new MidiLearnButton('b'); var l = new MidiInputLed('l');"
       "var x = new XYPad('x', 1, 2); var v = new VuLed('v'); [m, b, l, x, v].forEach(function (i) { window.addView(i); });");
    struct Case {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"VuMeter('m')", "TypeError: Constructor must be called with new T()."},
        {"new VuLed(3)", "TypeError: Argument 0: expected string, got number"},
        {"new XYPad('p', 1, 'two')", "TypeError: Argument 2: expected int32_t, got string"},
        {"m.peak = 1", "TypeError: Property does not have getter or setter."},
        {"m.peakDb = 1", "TypeError: Property does not have getter or setter."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.code), c.error) << c.code;
    // Each class answers its parent's members.
    EXPECT_EQ(js("[b instanceof Button, typeof b.click, typeof b.value].join()"), "true,function,number");
    EXPECT_EQ(js("l instanceof Button"), "true");
    EXPECT_EQ(js("[x instanceof Panel, typeof x.addView].join()"), "true,function");
    // The lamp has the members of a view but no provider property, unlike the bar; a script cannot
    // choose what it shows.
    EXPECT_EQ(js("[typeof v.x, typeof v.provider].join()"), "number,undefined");
}

TEST_F(LevelWidgets, LampsAndBarsReportChangesUnderTheirParameter) {
    js("var led = new VuLed('Led'); var bar = new VuMeter('Bar'); window.addView(led); window.addView(bar);");
    for (const char* name : {"led", "bar"}) {
        // The loop handles two unrelated widget classes, so it goes through CControl, which both
        // derive from.
        auto* control = dynamic_cast<zorv::gui::CControl*>(native(name));
        ASSERT_NE(control, nullptr) << name;
        // Unbound: no parameter (not parameter 0, the tag they were made with).
        EXPECT_EQ(control->getTag(), -1) << name;
        js(std::string(name) + ".vstParameter = 4;");
        EXPECT_EQ(control->getTag(), 4) << name;
        control->setValue(0.25f);
        control->valueChanged();
        EXPECT_EQ(listener.lastTag, 4) << name;
    }
}

TEST_F(LevelWidgets, ALampWithoutFramesIsOneFrameTall) {
    useStyle("");
    const std::string strip = writeStrip("skin/lamp.png", 10, 15, CColor(0, 0, 0), CColor(255, 255, 255));
    useStyle("NoFrames.backgroundBitmap=" + strip + "\nNoFrames.numFrames=0\n");
    js("var led = new VuLed('NoFrames'); window.addView(led);");
    // A frame count of 0 must not end up as a divisor. The height stays that of the whole picture,
    // 30, which is the 15 passed to writeStrip for each of two colours.
    EXPECT_EQ(js("[led.width, led.height].join()"), "10,30");
}

TEST_F(LevelWidgets, TheLampFallsByAQuarterPerRefreshAndRisesAtOnce) {
    js("var led = new VuLed('Led'); window.addView(led);");
    auto* led = native<CustomChannelVuLed>("led");
    ASSERT_NE(led, nullptr);
    led->setValue(0.8f);
    // Each refresh towards 0 keeps three quarters of the value: 0.8 x 0.75 = 0.6, then 0.6 x 0.75
    // = 0.45, and so on. The rise to 0.9 below takes a single call.
    const float falling[] = {0.6f, 0.45f, 0.3375f, 0.253125f, 0.18984375f};
    for (float expected : falling) {
        led->showLevel(0.0f);
        EXPECT_NEAR(led->getValue(), expected, 1e-6);
    }
    led->showLevel(0.9f);
    EXPECT_FLOAT_EQ(led->getValue(), 0.9f);
}

TEST_F(LevelWidgets, TheLampShowsTheOutputWhileAttached) {
    js("var led = new VuLed('Led');");
    auto* led = native<CustomChannelVuLed>("led");
    EXPECT_EQ(led->getProvider(), nullptr);
    js("window.addView(led);");
    EXPECT_EQ(led->getProvider(), engine->getOutputMeterProvider());
    js("window.removeView(led);");
    // After the removal the check asks the engine's provider for its clients instead of reading
    // led, so it does not depend on the lamp outliving its place in the window.
    EXPECT_EQ(engine->getOutputMeterProvider()->getNumClients(), 0);
}

TEST_F(LevelWidgets, ProviderNamesFindTheEnginesMeters) {
    CustomChannelVuMeter* m = meter("plugin.input");
    EXPECT_EQ(m->getProvider(), engine->getInputMeterProvider());
    EXPECT_EQ(js("m.provider"), "plugin.input");
    js("m.provider = 'plugin.output'");
    EXPECT_EQ(m->getProvider(), engine->getOutputMeterProvider());
    js("m.provider = 'layer1'");
    EXPECT_EQ(m->getProvider(), layerMeter());
    // Switching to the layer must also sign the bar off from the provider it had before; otherwise
    // that provider would still count a client.
    EXPECT_EQ(engine->getOutputMeterProvider()->getNumClients(), 0);
    // Unknown names and modules without a level leave the bar empty.
    for (const char* name : {"nothing", "osc1", ""}) {
        // A level is set first, so that the 0 expected below can only come from the assignment
        // clearing the bar. The tick then confirms that a refresh without a provider leaves the
        // peak at 0.
        m->setValue(0.7f);
        js(std::string("m.provider = '") + name + "'");
        EXPECT_EQ(js("m.provider"), "") << name;
        EXPECT_EQ(m->getProvider(), nullptr) << name;
        EXPECT_EQ(m->getValue(), 0.0f) << name;
        tick();
        EXPECT_EQ(js("m.peak"), "0") << name;
    }
}

TEST_F(LevelWidgets, ALayerMeterLetsGoDuringAPresetLoadAndFindsTheLayerAfter) {
    CustomChannelVuMeter* m = meter("layer1");
    ASSERT_NE(m->getProvider(), nullptr);
    // The load events are raised by hand, with no preset behind them. The bar gives up its pointer
    // before the load, when layers may be destroyed, but keeps the name, because that is what it
    // needs to find the layer again on presetLoaded. The tick in between must cope with having no
    // provider.
    engine->getPluginEvents()->beforePresetLoad.raise();
    EXPECT_EQ(m->getProvider(), nullptr);
    EXPECT_EQ(js("m.provider"), "layer1");
    tick();
    engine->getPluginEvents()->presetLoaded.raise();
    EXPECT_EQ(m->getProvider(), layerMeter());
}

TEST_F(LevelWidgets, ALayerRemovedByAScriptTakesItsMeterAlong) {
    CustomChannelVuMeter* m = meter("layer1");
    ASSERT_NE(m->getProvider(), nullptr);
    engine->evaluate("plugin.removeModule('layer1');");
    // Makes sure the script really removed the layer, since the checks below would otherwise prove
    // nothing. In contrast to a preset load, the name reads empty afterwards.
    ASSERT_EQ(engine->findPluginByName("layer1"), nullptr);
    EXPECT_EQ(m->getProvider(), nullptr);
    EXPECT_EQ(js("m.provider"), "");
    tick();  // reads no freed provider (the sanitizer build would report it)
    EXPECT_EQ(js("m.peak"), "0");
}

TEST_F(LevelWidgets, ChannelsWithoutAMaskBitAreIgnored) {
    meter("plugin.output");
    // The channel is put back to 1 in the same script before each bad value, so reading 1 means
    // the assignment was ignored. The value 64 is one past bit 63.
    for (const char* channel : {"64", "-1", "1000"})
        EXPECT_EQ(js(std::string("m.channel = 1; m.channel = ") + channel + "; m.channel"), "1") << channel;
}

TEST_F(LevelWidgets, DecibelReadings) {
    EXPECT_EQ(CustomChannelVuMeter::toDb(0.0f), -1000.0f);
    // 0.000009 would be about -101 dB, yet it reads the same -1000 as silence, whose logarithm has
    // no finite value. Above that floor the reading is 20 x log10 of the level, so 0.5 gives
    // -6.02.
    EXPECT_EQ(CustomChannelVuMeter::toDb(0.000009f), -1000.0f);
    EXPECT_FLOAT_EQ(CustomChannelVuMeter::toDb(1.0f), 0.0f);
    EXPECT_NEAR(CustomChannelVuMeter::toDb(0.5f), -6.0206f, 1e-3);
}

TEST_F(LevelWidgets, PeaksAreHeldForTheHoldTime) {
    CustomChannelVuMeter* m = meter("plugin.output");
    auto clock = std::chrono::steady_clock::time_point{};
    // The lambda holds the local clock by reference, so adding to clock moves the bar's time
    // without another setClock.
    m->setClock([&clock] { return clock; });
    m->showLevel(0.9f);
    EXPECT_FLOAT_EQ(m->getPeakHoldValue(), 0.9f);
    for (int step = 0; step < 10; ++step) {  // 1000 ms: still held
        clock += std::chrono::milliseconds(100);
        m->showLevel(0.1f);
        EXPECT_FLOAT_EQ(m->getPeakHoldValue(), 0.9f) << step;
    }
    // The limit is inclusive: at exactly 1000 ms the peak is still held, and at 1001 ms it drops.
    // It is compared with getValue() instead of 0.1, so the check does not depend on how far the
    // bar itself has fallen by then.
    clock += std::chrono::milliseconds(1);
    m->showLevel(0.1f);
    EXPECT_FLOAT_EQ(m->getPeakHoldValue(), m->getValue());
    // A higher peak restarts the hold.
    m->showLevel(0.95f);
    // 600 ms is well within a hold counted from the new peak, so 0.95 stays although the level has
    // gone to 0.
    clock += std::chrono::milliseconds(600);
    m->showLevel(0.0f);
    EXPECT_FLOAT_EQ(m->getPeakHoldValue(), 0.95f);
    EXPECT_NEAR(std::stod(js("m.peakHoldDb")), 20 * std::log10(0.95), 1e-4);
}

TEST_F(LevelWidgets, ARenderedNoteRaisesThePluginOutput) {
    resume();
    meter("plugin.output");
    tick();
    EXPECT_EQ(js("m.peak"), "0");
    // 0x90 is a note-on for note 69 at velocity 100. The tick before it gives the silent reading,
    // and the eight further blocks give the note time to sound.
    renderBlock({{0x90, 69, 100}});
    for (int block = 0; block < 8; ++block)
        renderBlock();
    tick();
    EXPECT_GT(std::stod(js("m.peak")), 0.01);
    // -40 dB is a level of 0.01, so both checks set the same bound, once for each property.
    EXPECT_GT(std::stod(js("m.peakDb")), -40.0);
}

// The bar's pixels after drawing at value 0.5 with a held peak of 0.75 (each picture its own
// style class, so no cached style outlives its sheet).
class BarDrawing : public LevelWidgets {
protected:
    // Blue is the empty picture and green the full one. The styles hold no direction, so the bar
    // can only take it from the picture's width and height.
    zorv::gui::SharedPointer<zorv::gui::CBitmap> drawBar(const std::string& cls, int w, int h, bool peakColour) {
        useStyle("");
        const std::string strip = writeStrip("skin/" + cls + ".png", w, h, CColor(0, 0, 255), CColor(0, 255, 0));
        useStyle(cls + ".backgroundBitmap=" + strip + "\n" + (peakColour ? cls + ".peakColor=#ff0000\n" : ""));
        js("var bar = new VuMeter('" + cls + "'); window.addView(bar);");
        auto* bar = native<CustomChannelVuMeter>("bar");
        // The order matters: 0.75 becomes the held peak, and the lower 0.5 then moves the level
        // while the peak stays.
        bar->setValue(0.75f);
        bar->setValue(0.5f);
        return render(w, h, [bar](zorv::gui::CDrawContext* context) { bar->draw(context); });
    }
    static CColor at(const zorv::gui::SharedPointer<zorv::gui::CBitmap>& picture, int x, int y) {
        auto access = zorv::gui::CBitmapPixelAccess::create(picture.get());
        access->setPosition(x, y);
        return access->getColor();
    }
};

// With 100 rows the level 0.5 puts the edge at row 50, so rows 40 and 60 lie on either side. Rows
// count from the top, which places the peak at 100 - 75 = 25.
TEST_F(BarDrawing, ATallStripFillsUpwardsAndATallLineMarksThePeak) {
    const auto picture = drawBar("Tall", 20, 100, true);
    EXPECT_EQ(at(picture, 10, 40), CColor(0, 0, 255));  // above the level: empty
    EXPECT_EQ(at(picture, 10, 60), CColor(0, 255, 0));  // below: full
    EXPECT_EQ(at(picture, 10, 25), CColor(255, 0, 0));  // the peak 0.75 from the bottom
}

// Across 200 columns the edge falls at 100 and the peak at 0.75 x 200 = 150, so column 149 is
// sampled for the line.
TEST_F(BarDrawing, AWideStripFillsRightwards) {
    const auto picture = drawBar("Wide", 200, 20, true);
    EXPECT_EQ(at(picture, 90, 10), CColor(0, 255, 0));
    EXPECT_EQ(at(picture, 110, 10), CColor(0, 0, 255));
    EXPECT_EQ(at(picture, 149, 10), CColor(255, 0, 0));
}

TEST_F(BarDrawing, TheSkinsScalingScalesTheShownLevel) {
    // A tall strip whose style halves the level: a full-scale channel fills half the bar.
    useStyle("");
    const std::string strip = writeStrip("skin/Scaled.png", 20, 100, CColor(0, 0, 255), CColor(0, 255, 0));
    useStyle("Scaled.backgroundBitmap=" + strip + "\nScaled.scaling=0.5\n");
    js("var bar = new VuMeter('Scaled'); window.addView(bar);");
    auto* bar = native<CustomChannelVuMeter>("bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getScale(), 0.5f);
    Halvern::VuMeterProvider provider(1);
    bar->setProvider(&provider);
    const float full[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float* channels[] = {full};
    provider.process(channels, 0, 4);
    tick();
    // The scaling touches only what is shown: the bar stands at 1.0 x 0.5 = 0.5, while the script
    // still reads the unscaled peak of 1.
    EXPECT_FLOAT_EQ(bar->getValue(), 0.5f);
    EXPECT_EQ(js("bar.peak"), "1");
    const auto picture = render(20, 100, [bar](zorv::gui::CDrawContext* context) { bar->draw(context); });
    // The provider is a local that dies before the bar, which the window owns, so it has to be
    // taken off before the test returns.
    bar->setProvider(nullptr);
    EXPECT_EQ(at(picture, 10, 45), CColor(0, 0, 255));
    EXPECT_EQ(at(picture, 10, 55), CColor(0, 255, 0));
}

TEST_F(BarDrawing, NoPeakLineWithoutAColourOrABitmap) {
    const auto picture = drawBar("Plain", 200, 20, false);
    // This is the pixel that is red in the wide test above. Without a peak colour it shows the
    // empty picture, as it lies right of the edge at column 100.
    EXPECT_EQ(at(picture, 149, 10), CColor(0, 0, 255));
}

} // namespace

} // namespace ZORV_TEST_FILE

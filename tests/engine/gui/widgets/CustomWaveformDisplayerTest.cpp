// The waveform display on a real engine: zoom, scroll and active-area mapping (with their
// limits), channel handling, the display's own script buffer, the play head, mouse messages in
// curve coordinates, preset and module-removal events, and the single-cycle oscillator "osc1"
// of the test pack shown and deformed through the display.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/gui/widgets/CustomWaveformDisplayer.h"
#include "engine/modules/oscillators/SingleCycleOsc.h"
#include "tests/engine/gui/widgets/MeterFixture.h"
#include "tests/support/HannBinMagnitude.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::CustomWaveformDisplayer;

using zorv::gui::CBitmap;
using zorv::gui::CButtonState;
using zorv::gui::CColor;
using zorv::gui::CPoint;

// A source of one waveform: `length` interleaved values over `channels` channels; value i is
// (i mod 100) / 100 on even and -(i mod 100) / 100 on odd interleaved positions.
class FakeSource : public Halvern::ISampleDataProviderInterface {
public:
    // Takes its length and channel count when it is made, so a change to the source reaches only
    // providers made later. Tests therefore set the source's fields before they create a display.
    class Provider : public Halvern::SampleProvider {
    public:
        Provider(uint64_t n, int32_t c) : length(n), channels(c) {}
        uint64_t getLength() override { return length; }
        // The index runs over interleaved values, not frames, and reads past the end give 0. Value
        // 98 is 0.98, value 99 is -0.99 and value 100 is 0 again.
        float getSample(uint64_t i) override {
            if (i >= length)
                return 0.0f;
            const float v = static_cast<float>(i % 100) / 100.0f;
            return i % 2 == 0 ? v : -v;
        }
        int32_t getNumChannels() override { return channels; }
        uint64_t length;
        int32_t channels;
    };
    int32_t getNumWaveforms() override { return 1; }
    // The three arguments are ignored: every request gets a new provider over the same waveform,
    // owned by the caller.
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t, int32_t, int32_t) override {
        return std::make_unique<Provider>(length, channels);
    }
    std::string getWaveformName(int32_t) override { return "fake"; }
    // With this default length, a display of 441 columns shows exactly 100 samples per column when
    // the waveform fits.
    uint64_t length = 44100;
    int32_t channels = 1;
};

// Overrides the source look-up, so a display can be tested on known values without a module in the
// engine. It keeps a reference, so the source has to stay alive as long as the display uses it.
class FakeSourceDisplay : public CustomWaveformDisplayer {
public:
    FakeSourceDisplay(const char* name, FakeSource& s) : CustomWaveformDisplayer(name), source(s) {}
    Halvern::ISampleDataProviderInterface* findSource() override { return &source; }
    FakeSource& source;
};

// Offers two ways to a display: fakeDisplay builds one natively over the fixture's own source, and
// scriptDisplay makes one from script that finds its source by name.
class WaveformDisplay : public zorv::test::MeterFixture {
protected:
    // A display over `source`, `w` columns wide, added to the window (which owns it).
    FakeSourceDisplay* fakeDisplay(const std::string& cls, int w, const std::string& extraStyle = "") {
        // The class is styled before the display is built, because its size, and with it the
        // column count, comes from the style.
        useStyle(cls + ".size=" + std::to_string(w) + "x50\n" + extraStyle);
        auto* display = new FakeSourceDisplay(cls.c_str(), source);
        // Adding the display to the window attaches it, so its adapter can be read as soon as this
        // helper returns.
        root->addItem(display);
        return display;
    }
    // A script-made display "w" of class `cls` (style `style`), added to the window.
    CustomWaveformDisplayer* scriptDisplay(const std::string& cls, const std::string& style,
                                           const std::string& source = "") {
        useStyle(style);
        // The source name is set before the view is added, so it is already known when the display
        // is attached.
        js("var w = new Waveform('" + cls + "'); w.sampleSource = '" + source + "'; window.addView(w);");
        return native<CustomWaveformDisplayer>("w");
    }
    // Every fakeDisplay of a test reads this one source; set its length and channels before the
    // first call.
    FakeSource source;
};

TEST_F(WaveformDisplay, ZoomFitsOrShowsOneSamplePerColumnAndKeepsItsLimits) {
    FakeSourceDisplay* d = fakeDisplay("ZoomWave", 441);
    const Halvern::SampleDisplayAdapter& a = d->getDisplayAdapter();
    ASSERT_EQ(a.getColumnCount(), 441u);
    EXPECT_FLOAT_EQ(a.getZoom(), 100.0f) << "attached: the whole waveform fits";
    d->setZoom(1.0f);
    EXPECT_FLOAT_EQ(a.getZoom(), 1.0f);
    d->setScroll(1.0f);
    // 44100 samples at one per column need 44100 columns, of which 441 are visible; the full
    // scroll hides the other 43659 on the left.
    EXPECT_EQ(a.getColumnOffset(), 44100 - 441) << "at one sample per column scroll covers T - W columns";
    d->setZoom(0.0f);
    EXPECT_FLOAT_EQ(a.getZoom(), 100.0f);
    // When the whole waveform fits, no column is hidden, so the offset is 0 whatever the scroll
    // fraction is.
    EXPECT_EQ(a.getColumnOffset(), 0);
    // Out of range and NaN: limited or ignored, never a column over more than the whole waveform.
    struct Case {
        float value;
        float zoomAfter;
        float perColumn;
    };
    // The order of the rows matters: NaN is ignored, so its row expects what the 5.0 row before it
    // left behind. Zoom runs evenly from 100 samples per column down to 1, so 0.5 gives 100 - 0.5
    // x 99 = 50.5.
    const Case cases[] = {{-1000.0f, 0.0f, 100.0f}, {5.0f, 1.0f, 1.0f}, {NAN, 1.0f, 1.0f}, {0.5f, 0.5f, 50.5f}};
    for (const Case& c : cases) {
        d->setZoom(c.value);
        EXPECT_FLOAT_EQ(d->getZoom(), c.zoomAfter) << c.value;
        EXPECT_FLOAT_EQ(a.getZoom(), c.perColumn) << c.value;
    }
    d->setScroll(-3.0f);
    EXPECT_EQ(d->getScroll(), 0.0f);
    // NaN keeps the 0 set just before, as with the zoom.
    d->setScroll(NAN);
    EXPECT_EQ(d->getScroll(), 0.0f);
    d->setScroll(7.0f);
    EXPECT_EQ(d->getScroll(), 1.0f);
}

// The curve look of the item's class: variant entries for colours and widths (no fall-back to
// the plain ones), plain ones for the gradient switches and the antialiasing, whole-pixel curve
// and axis widths, and no play head colour (the display draws its own).
TEST_F(WaveformDisplay, TheCurveLookReadsEachKeyInItsForm) {
    CustomWaveformDisplayer* d = scriptDisplay(
        "LookWave", "LookWave.size=40x20\nLookWave.curveLineWidth=3\nLookWave.axisLineWidth=2.7\n"
                    "LookWave.gridLineWidth=1.5\nLookWave.curveColor=#ff0000ff\nLookWave.fillWithGradient=true\n"
                    "LookWave.drawAntialiased.hover=true\nLookWave.playHeadColor=#00ff00ff\n");
    const auto* plain = d->getCurveProperties(Halvern::VARIANT_NONE);
    const auto* hover = d->getCurveProperties(Halvern::VARIANT_HOVER);
    EXPECT_EQ(plain->curveLineWidth, 3.0);
    // 2.7 is cut to 2, not rounded to 3, while the grid width below keeps its fraction.
    EXPECT_EQ(plain->axisLineWidth, 2.0) << "a whole number of pixels";
    EXPECT_EQ(plain->gridLineWidth, 1.5);
    EXPECT_EQ(plain->curveColor, (Halvern::CurveColour{255, 0, 0, 255}));
    // The style does set a play head colour, so a transparent one here shows that the key is not
    // passed on to the curve look.
    EXPECT_TRUE(plain->playHeadColor.isTransparent());
    EXPECT_TRUE(plain->fillWithGradient);
    EXPECT_FALSE(plain->drawAntialiased);
    // Only the plain curveLineWidth is styled. The hover look does not borrow its 3 but takes the
    // default of 1.
    EXPECT_EQ(hover->curveLineWidth, 1.0) << "the hover entry is missing: its default";
    EXPECT_TRUE(hover->curveColor.isTransparent());
    EXPECT_TRUE(hover->fillWithGradient) << "read without the variant";
    // Only drawAntialiased.hover is in the style. The switch is read under its plain key, so both
    // looks stay without antialiasing.
    EXPECT_FALSE(hover->drawAntialiased) << "the hover entry is not read";
}

TEST_F(WaveformDisplay, ScrollingHalfwayAtOneSamplePerColumn) {
    source.length = 1000;
    FakeSourceDisplay* d = fakeDisplay("ScrollWave", 200);
    d->setZoom(1.0f);
    d->setScroll(0.5f);
    // 1000 columns less the 200 visible leave 800 to scroll over, and half of them is 400.
    EXPECT_EQ(d->getDisplayAdapter().getColumnOffset(), 400);
    // The scroll fraction stays when the zoom changes.
    d->setZoom(0.5f);
    const double perColumn = d->getDisplayAdapter().getZoom();
    // Worked through: a fitting waveform has 1000 / 200 = 5 samples per column, and zoom 0.5 lies
    // halfway to 1, at 3. That makes about 333.3 columns, 133.3 of them hidden; half is 66.7, cut
    // to 66.
    EXPECT_EQ(d->getDisplayAdapter().getColumnOffset(), static_cast<int64_t>(0.5 * (1000.0 / perColumn - 200.0)));
}

TEST_F(WaveformDisplay, TheActiveAreaMapsToColumns) {
    FakeSourceDisplay* d = fakeDisplay("AreaWave", 441);
    d->setZoom(0.0f);
    d->setActiveAreaStart(0);
    // 44099 is the index of the last sample, so the area spans the whole waveform and its end maps
    // to 1.
    d->setActiveAreaEnd(44099);
    EXPECT_FLOAT_EQ(d->getActiveAreaStartFraction(), 0.0f);
    EXPECT_FLOAT_EQ(d->getActiveAreaEndFraction(), 1.0f);
    EXPECT_TRUE(d->isActiveAreaVisible());
    // Wholly left of the view after scrolling: not drawn.
    d->setActiveAreaEnd(200);
    d->setZoom(1.0f);
    // The view now starts at column 43659 with one sample per column, far to the right of the
    // area's end at 200.
    d->setScroll(1.0f);
    EXPECT_FALSE(d->isActiveAreaVisible());
    // The largest edges a script can give stay in range at any zoom.
    d->setActiveAreaStart(0xFFFFFFFFu);
    d->setActiveAreaEnd(0xFFFFFFFFu);
    EXPECT_FALSE(d->isActiveAreaVisible());
    // The edge is handed back as it was set, although it lies far beyond the 44100 samples; only
    // its mapping to columns is limited.
    EXPECT_EQ(d->getActiveAreaEnd(), 0xFFFFFFFFu);
}

TEST_F(WaveformDisplay, StereoShowsTwoBandsAndForcedMonoOneOverAllValues) {
    source.length = 2000;
    source.channels = 2;
    FakeSourceDisplay* stereo = fakeDisplay("StereoWave", 100);
    // The getter returns a const adapter; the cast is needed for the calls that are not const,
    // here and for setPeakMode further down.
    EXPECT_EQ(const_cast<Halvern::SampleDisplayAdapter&>(stereo->getDisplayAdapter()).getNumChannels(), 2);
    // 2000 interleaved values are 1000 frames of two channels, and 1000 / 100 columns is 10.
    EXPECT_FLOAT_EQ(stereo->getDisplayAdapter().getZoom(), 10.0f) << "1000 frames per channel";
    FakeSourceDisplay* mono = fakeDisplay("MonoWave", 100, "MonoWave.forceMonoDisplay=true\n");
    auto& adapter = const_cast<Halvern::SampleDisplayAdapter&>(mono->getDisplayAdapter());
    EXPECT_EQ(adapter.getNumChannels(), 1);
    // Forced mono counts all 2000 values as one row, so each of the 100 columns covers 20.
    EXPECT_FLOAT_EQ(adapter.getZoom(), 20.0f) << "every interleaved value";
    // A column's peak covers both channels: column 4 reads values 80..99, of which the odd
    // (right-channel) 99 is the largest magnitude.
    adapter.setPeakMode(Halvern::SampleProvider::MagnitudePeak);
    // The peak is chosen by magnitude but keeps its sign: value 99 is -0.99 and beats 0.98 at
    // value 98. The left channel alone would have given 0.98.
    EXPECT_FLOAT_EQ(adapter.getSample(4), -0.99f);
}

TEST_F(WaveformDisplay, AnUnknownSourceLeavesOnlyTheBox) {
    // Box and border are white and only the curve is red, so a red pixel can come from nothing but
    // the curve.
    const std::string style = "Lost.size=60x30\nLost.backgroundColor=#ffffff\nLost.borderColor=#ffffff\n"
                              "Lost.curveColor=#ff0000\n";
    CustomWaveformDisplayer* d = scriptDisplay("Lost", style, "no such module");
    EXPECT_EQ(d->getWaveformProviderInUse(), nullptr);
    // join writes an empty string as nothing, so the gaps between the commas are the two empty
    // names; the other five answers are 0.
    EXPECT_EQ(js("[w.numWaveforms, w.numDeformers, w.getWaveformName(0), w.getDeformerName(0), w.getSample(0, 0),"
                 " w.numSamples, w.shiftSamples()].join()"),
              "0,0,,,0,0,0");
    const auto picture = render(60, 30, [d](zorv::gui::CDrawContext* c) { d->draw(c); });
    int red = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            const CColor c = zorv::test::pixelAt(*picture, x, y);
            // White has full green and is never counted. The limits leave room for curve pixels
            // that are slightly blended at their edges.
            red += c.red > 200 && c.green < 80 ? 1 : 0;
        }
    EXPECT_EQ(red, 0) << "a source-less display draws no curve";
}

TEST_F(WaveformDisplay, TheOwnBufferStartsAsAParabolaAndTakesScriptValues) {
    // With numWaveforms styled and no module to read from, the display makes a buffer of its own
    // with one sample per column, here 4.
    CustomWaveformDisplayer* d = scriptDisplay("Scope", "Scope.size=4x20\nScope.numWaveforms=1\n");
    Halvern::SampleProvider* buffer = d->getWaveformProviderInUse();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(js("[w.numWaveforms, w.numSamples, w.getWaveformName(0)].join()"), "1,4,");
    // Sets the peak mode on the display's own buffer and then reads all four samples: mode 0 gives
    // the upper curve, mode 1 the lower. The mode stays set until the next read.
    auto read = [buffer](int32_t mode) {
        buffer->setPeakMode(mode);
        std::vector<float> v;
        for (uint64_t i = 0; i < 4; ++i)
            v.push_back(buffer->getSample(i));
        return v;
    };
    // Sample i starts as (i / 4) squared, so index 3 is 9 / 16; the lower curve is its mirror
    // image. The -0.0 compares equal to 0.0.
    EXPECT_EQ(read(0), (std::vector<float>{0.0f, 1.0f / 16, 4.0f / 16, 9.0f / 16}));
    EXPECT_EQ(read(1), (std::vector<float>{-0.0f, -1.0f / 16, -4.0f / 16, -9.0f / 16}));
    // The negative value goes to the lower curve alone, so each sample holds an upper and a lower
    // value.
    js("w.setSample(0, 3, -0.5)");
    EXPECT_EQ(read(0)[3], 9.0f / 16) << "the upper curve stays";
    EXPECT_EQ(read(1)[3], -0.5f) << "the lower curve takes the value";
    // Channels and indexes the buffer does not hold read 0 and write nothing.
    js("w.setSample(1, 2, 0.7); w.setSample(-1, 2, 0.7); w.setSample(0, 40, 0.7); w.setSample(0, -1, 0.7)");
    EXPECT_EQ(read(0), (std::vector<float>{0.0f, 1.0f / 16, 4.0f / 16, 9.0f / 16}));
    // The last read uses index 4, one past the end of the four samples.
    EXPECT_EQ(js("[w.getSample(1, 0), w.getSample(-1, 1), w.getSample(0, -1), w.getSample(0, 4)].join()"), "0,0,0,0");
    // The answers are positions in the buffer that move on by one per call and wrap after the
    // fourth, so the fifth call gives 0 again.
    EXPECT_EQ(js("var s = []; for (var i = 0; i < 5; i++) s.push(w.shiftSamples()); s.join()"), "0,1,2,3,0");
}

TEST_F(WaveformDisplay, AScopeDrawsItsUpperAndLowerCurves) {
    CustomWaveformDisplayer* d =
        scriptDisplay("ScopeGold", "ScopeGold.size=320x160\nScopeGold.numWaveforms=1\nScopeGold.backgroundColor=#202830\n"
                                   "ScopeGold.borderColor=#202830\nScopeGold.curveColor=#40e0a0\n"
                                   "ScopeGold.horizontalAxisColor=#606060\nScopeGold.activeAreaColor=#ffffff30\n"
                                   "ScopeGold.playHeadColor=#ff4040\n");
    // The lower curve dips at a quarter, the area marks the middle half, the head is at 240.
    js("for (var i = 64; i < 96; i++) w.setSample(0, i, -0.9); w.activeAreaStart = 80; w.activeAreaEnd = 239;"
       "w.playHead = 240;");
    const auto picture = render(320, 160, [d](zorv::gui::CDrawContext* c) { d->draw(c); });
    // The whole picture is compared with a stored one, so a wanted change to the drawing also
    // needs a new golden image.
    EXPECT_TRUE(zorv::test::goldens().matches(*picture, "waveform-scope"));
}

TEST_F(WaveformDisplay, TheSamePlayHeadTwiceRedrawsOnce) {
    CustomWaveformDisplayer* d = scriptDisplay("Head", "Head.size=40x20\n");
    // Requests are counted from here, since creating and attaching the display may already have
    // asked for some. Setting a value that is already in place must add none.
    const uint64_t before = d->getRedrawRequests();
    js("w.playHead = 12; w.playHead = 12;");
    EXPECT_EQ(d->getRedrawRequests(), before + 1);
    EXPECT_EQ(js("w.playHead"), "12");
}

TEST_F(WaveformDisplay, DeformingWithoutDeformersAnswersFalseAndDoesNotRedraw) {
    CustomWaveformDisplayer* d = scriptDisplay("Plain", "Plain.size=40x20\nPlain.numWaveforms=1\n");
    const uint64_t before = d->getRedrawRequests();
    EXPECT_FALSE(d->deformStart(0.5f, 0.0f));
    EXPECT_FALSE(d->deformMove(0.25f, 0.0f));
    EXPECT_FALSE(d->deformEnd(0.25f, 0.0f));
    EXPECT_EQ(d->getRedrawRequests(), before);
    // join writes undefined and null as nothing, so the bare commas show that the script calls
    // hand back neither true nor false, unlike the native ones.
    EXPECT_EQ(js("[w.deformStart(0.5, 0), w.deformMove(0.25, 0), w.deformEnd(0.25, 0)].join()"), ",,");
}

TEST_F(WaveformDisplay, MouseMessagesCarryCurveCoordinates) {
    CustomWaveformDisplayer* d = scriptDisplay("Clicky", "Clicky.size=101x41\nClicky.position=[10, 20]\n");
    js("var seen = []; w.whenClick = function (x, y) { seen.push('click ' + x.toFixed(2) + ' ' + y.toFixed(2)); };"
       "w.whenDrag = function (x, y) { seen.push('drag ' + x.toFixed(2) + ' ' + y.toFixed(2)); };"
       "w.whenRelease = function (x, y) { seen.push('release ' + x.toFixed(2) + ' ' + y.toFixed(2)); };");
    // The display is 101 x 41 at (10, 20). The point (60, 40) is 50 of 100 steps across, giving x
    // 0.50, and 20 of 40 down, which is 0.00 on a vertical scale from -1 to 1. The outside point
    // is limited to the right edge and, lying above the display, to the top, which is 1.00.
    CPoint middle(60, 40), outside(500, -300);
    EXPECT_EQ(d->onMouseDown(middle, CButtonState(zorv::gui::kLButton)), zorv::gui::kMouseEventHandled);
    // There are no deformers here, so the click is handled and reported without starting a
    // deformation.
    EXPECT_FALSE(d->isDeforming());
    d->onMouseMoved(outside, CButtonState(zorv::gui::kLButton));
    d->onMouseUp(outside, CButtonState(zorv::gui::kLButton));
    EXPECT_EQ(js("seen.join('|')"), "click 0.50 0.00|drag 1.00 1.00|release 1.00 1.00");
    CPoint at(60, 40);
    // A second button held with the left one makes the display refuse the press.
    EXPECT_EQ(d->onMouseDown(at, CButtonState(zorv::gui::kLButton | zorv::gui::kRButton)),
              zorv::gui::kMouseEventNotHandled);
}

TEST_F(WaveformDisplay, APresetLoadDropsTheProviderAndFindsItAgain) {
    CustomWaveformDisplayer* d = scriptDisplay("Osc", "Osc.size=64x32\n", "osc1");
    ASSERT_NE(d->getWaveformProviderInUse(), nullptr);
    // The events are raised by hand and no preset is loaded, so osc1 stays in the engine. This
    // shows that the display lets go of its provider on the first event and looks the source up
    // again by name on the second.
    engine->getPluginEvents()->beforePresetLoad.raise();
    EXPECT_EQ(d->getWaveformProviderInUse(), nullptr);
    EXPECT_EQ(js("w.numSamples"), "0");
    engine->getPluginEvents()->presetLoaded.raise();
    EXPECT_NE(d->getWaveformProviderInUse(), nullptr);
}

TEST_F(WaveformDisplay, AModuleRemovedByAScriptTakesItsWaveformAlong) {
    CustomWaveformDisplayer* d = scriptDisplay("Gone", "Gone.size=64x32\n", "osc1");
    ASSERT_NE(d->getWaveformProviderInUse(), nullptr);
    engine->evaluate("plugin.removeModule('osc1');");
    // Checked as a precondition: with the module still in the engine, the checks below would say
    // nothing about removal.
    ASSERT_EQ(engine->findPluginByName("osc1"), nullptr);
    EXPECT_EQ(d->getWaveformProviderInUse(), nullptr);
    EXPECT_EQ(js("[w.numWaveforms, w.numSamples].join()"), "0,0");
    // Drawing afterwards reads nothing of the freed module (the sanitizer build would say so).
    render(64, 32, [d](zorv::gui::CDrawContext* c) { d->draw(c); });
}

// The oscillator "osc1" of the test pack plays a sine (its fundamental alone).
class OscillatorWaveform : public WaveformDisplay {
protected:
    // Looks the module up on every call instead of keeping a pointer; the result is null if osc1
    // is missing or of another type.
    Dvk::Osc::SingleCycleOsc* osc() { return dynamic_cast<Dvk::Osc::SingleCycleOsc*>(engine->findPluginByName("osc1")); }

    // Second harmonic over fundamental of a held A4 (440 Hz), after the attack.
    double secondHarmonicRatio() {
        resume();
        // 0x90 is a MIDI note-on on the first channel: note 69 at velocity 100.
        renderBlock({{0x90, 69, 100}});
        for (int block = 0; block < 8; ++block)
            renderBlock();
        std::vector<float> left;
        for (int block = 0; block < 16; ++block) {
            std::vector<float> l(512), r(512);
            float* outputs[] = {l.data(), r.data()};
            // The engine is called directly because the samples themselves are needed. Sixteen
            // blocks of 512 give 8192 samples in a row, of which only the left channel is kept.
            engine->processReplacing(nullptr, outputs, 512);
            left.insert(left.end(), l.begin(), l.end());
        }
        // Sends the note-off and lets 40 blocks pass, so that the tail of this note does not leak
        // into the next measurement.
        renderBlock({{0x80, 69, 0}});
        for (int block = 0; block < 40; ++block)
            renderBlock();
        const double rate = engine->getSampleRate();
        // 880 Hz is twice the 440 Hz fundamental. Dividing the two magnitudes cancels the overall
        // level, so results before and after a deformation can be compared.
        return zorv::test::hannBinMagnitude(left, 880.0, rate) / zorv::test::hannBinMagnitude(left, 440.0, rate);
    }
};

TEST_F(OscillatorWaveform, TheDisplayShowsTheCycleAndDeformingChangesTheSound) {
    CustomWaveformDisplayer* d = scriptDisplay("Cycle", "Cycle.size=128x64\n", "osc1");
    ASSERT_NE(osc(), nullptr);
    ASSERT_NE(d->getWaveformProviderInUse(), nullptr);
    EXPECT_EQ(js("[w.numWaveforms, w.numDeformers, w.getDeformerName(0), w.currentDeformer].join()"), "1,3,Pwm,0");
    // The display's columns follow the oscillator's cycle.
    const auto& base = osc()->getBaseWaveform();
    for (float x : {0.0f, 0.25f, 0.5f, 0.75f}) {
        // Repeats the display's own mapping: x picks column floor(127 x), and that column starts
        // at its share of the cycle. For x 0.25 this is column 31, so the sample at 31 / 128 of
        // the table.
        const auto index = static_cast<uint64_t>(static_cast<float>(base.size) * std::floor(127.0f * x) / 128.0f);
        // One column covers 1 / 128 of the cycle, in which a sine of amplitude 1 moves by at most
        // about 0.049; 0.06 allows for that much difference.
        EXPECT_NEAR(d->getSample(x), base.samples()[index], 0.06f) << x;
    }
    // The ratio has to be measured before the first deform call, because deforming changes the
    // cycle that the oscillator plays.
    const double before = secondHarmonicRatio();
    EXPECT_LT(before, 0.01) << "a sine";
    const float shownBefore = d->getSample(0.3f);
    const uint64_t redraws = d->getRedrawRequests();
    js("w.deformStart(0.5, 0);");
    EXPECT_GT(d->getRedrawRequests(), redraws) << "the grab redraws at once";
    // Drags the grabbed point from the middle of the cycle to its first quarter and lets go there,
    // which makes the two halves of the wave unequal.
    js("w.deformMove(0.25, 0); w.deformEnd(0.25, 0);");
    // More than one request since the count was taken, so the grab is not the only step that
    // redraws.
    EXPECT_GT(d->getRedrawRequests(), redraws + 1);
    EXPECT_GT(std::fabs(d->getSample(0.3f) - shownBefore), 0.05f) << "the display shows the bent cycle";
    // The limit is five times the one the plain sine had to stay under, so the two results cannot
    // overlap.
    EXPECT_GT(secondHarmonicRatio(), 0.05) << "the pulse-width bend adds even harmonics";
}

} // namespace

} // namespace ZORV_TEST_FILE

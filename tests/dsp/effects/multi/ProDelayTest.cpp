#include "dsp/effects/multi/ProDelay.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using P = ProDelay;
using zorv::test::LibraryEffectRig;
using zorv::test::peakOf;
using zorv::test::StereoSignal;

// A delay whose output is its echoes alone, each a clean click: digital taps, all wet, the
// least feedback, no diffusion depth.
struct EchoRig : LibraryEffectRig<P> {
    explicit EchoRig(float rate = 48000.0f, int block = 256) : LibraryEffectRig<P>(rate, block) {
        set(P::kMode, 0.0f);
        set(P::kFeedback, 0.0f);
        set(P::kMix, 1.0f);
        ready();
    }
    // Prepared at the values set, and past the input's fade-in that follows every prepare.
    void ready() {
        prepare();
        run(StereoSignal(24000), 480);
    }
};

size_t firstAbove(const std::vector<float>& x, float threshold, size_t from = 0) {
    for (size_t i = from; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold)
            return i;
    return SIZE_MAX;
}

std::string shown(const xrParameterEntry* row, float x) {
    char text[64] = {};
    row->type->valueWithUnit(text, sizeof text, x);
    return text;
}

// An option list's text (lists have no unit).
std::string option(const xrParameterEntry* row, float x) {
    char text[64] = {};
    row->type->valueText(text, sizeof text, x);
    return text;
}

float readProperty(P& delay, const char (&id)[5]) {
    int64_t size = 0;
    const auto* value = static_cast<const float*>(delay.getProperty(static_cast<uint64_t>(fourCharCode(id)), size));
    return value != nullptr && size == 4 ? *value : NAN;
}

TEST(ProDelayRows, TimeTextsAndRowsThatFollowSyncAndTapModePerInstance) {
    LibraryEffectRig<P> rig, other;
    EXPECT_EQ("775.2 ms", shown(rig.effect.getParameterInfo(P::kTime), 0.44f));
    EXPECT_EQ("1.44 s", shown(rig.effect.getParameterInfo(P::kTime), 0.6f));
    // Just under a second the value already prints in seconds, and so does its unit.
    EXPECT_EQ("1.00 s", shown(rig.effect.getParameterInfo(P::kTime), 0.49995f));
    EXPECT_EQ("500 mHz", shown(rig.effect.getParameterInfo(P::kFdbkLFORate), std::log(50.0f) / std::log(500.0f)));
    EXPECT_EQ("5.00 Hz", shown(rig.effect.getParameterInfo(P::kFdbkLFORate), 1.0f));
    EXPECT_EQ("50 ms", shown(rig.effect.getParameterInfo(P::kTime2), 1.0f)); // "Single": the spread

    rig.set(P::kSync, 1.0f);
    const xrParameterEntry* time = rig.effect.getParameterInfo(P::kTime);
    int count = 0;
    time->type->getOptions(count);
    EXPECT_EQ(20, count);
    EXPECT_EQ("8/4", option(time, 1.0f));
    rig.set(P::kTapMode, 0.5f); // "Dual": Time 2 follows Time
    EXPECT_EQ("1/32", option(rig.effect.getParameterInfo(P::kTime2), 0.0f));
    rig.set(P::kTapMode, 1.0f); // "Cross"
    EXPECT_EQ("-", option(rig.effect.getParameterInfo(P::kTime2), 0.3f));
    EXPECT_TRUE(rig.effect.isDependentParameter(P::kTime2));
    EXPECT_FALSE(rig.effect.isDependentParameter(P::kMix));
    // The other instance, and the shared table, keep their own types.
    EXPECT_EQ("775.2 ms", shown(other.effect.getParameterInfo(P::kTime), 0.44f));
    EXPECT_EQ(42, rig.effect.getCount(0));
    // The mix starts at its middle: dry and wet at unity.
    EXPECT_EQ(0.5f, rig.effect.getParameterInfo(P::kMix)->defaultValue);
    EXPECT_EQ(0.5f, rig.effect.getParameter(P::kMix));
}

TEST(ProDelayTaps, EchoPositionsOfTheThreeTapModes) {
    // "Time" 0.44 is 775.2 ms: 37,209.9 samples; an echo comes one sample after its whole tap.
    const struct {
        const char* name;
        float tapMode, time2, width;
        size_t left, right;
    } cases[] = {
        {"single, Time 2 at 0: both taps on the main tap", 0.0f, 0.0f, 1.0f, 37210, 37210},
        {"single, 25 ms each side, split left and right", 0.0f, 1.0f, 1.0f, 36010, 38410},
        {"dual, 360.9 ms on the right", 0.5f, 0.3f, 1.0f, 37210, 17324},
    };
    for (const auto& c : cases) {
        EchoRig rig;
        rig.set(P::kTapMode, c.tapMode);
        rig.set(P::kTime2, c.time2);
        rig.set(P::kTapWidth, c.width);
        rig.ready();
        const StereoSignal out = rig.run(StereoSignal::click(40000, 1.0f, 1.0f));
        EXPECT_EQ(c.left, firstAbove(out.left, 0.2f)) << c.name;
        EXPECT_EQ(c.right, firstAbove(out.right, 0.2f)) << c.name;
    }
}

TEST(ProDelayTaps, CrossPingPongsAndTakesNoRightInput) {
    EchoRig rig;
    rig.set(P::kTapMode, 1.0f);
    rig.ready();
    const StereoSignal out = rig.run(StereoSignal::click(80000, 1.0f, 0.0f));
    EXPECT_EQ(37210u, firstAbove(out.left, 0.2f));
    EXPECT_EQ(74420u, firstAbove(out.right, 0.2f));

    // Right-only input never enters the lines: at Mix 0.5 the output is the dry signal.
    rig.set(P::kMix, 0.5f);
    rig.ready();
    const StereoSignal in = [] {
        StereoSignal s = StereoSignal::noise(96000, 0.5f, 3);
        std::fill(s.left.begin(), s.left.end(), 0.0f);
        return s;
    }();
    const StereoSignal dry = rig.run(in);
    for (size_t i = 0; i < in.frames(); ++i) {
        ASSERT_NEAR(0.0f, dry.left[i], 1e-9f) << i;
        ASSERT_NEAR(in.right[i], dry.right[i], 1e-9f) << i;
    }
}

TEST(ProDelayTaps, ASyncedDivisionLongerThanTheLineIsHalved) {
    EchoRig rig(48000.0f, 512);
    rig.setTempo(60.0);
    rig.set(P::kSync, 1.0f);
    rig.set(P::kTime, 1.0f); // "8/4": 8 s at 60 bpm, 4 s once halved
    rig.ready();
    EXPECT_FLOAT_EQ(192000.0f, rig.effect.getTaps().t1);
    const StereoSignal out = rig.run(StereoSignal::click(200000, 1.0f, 1.0f), 512);
    EXPECT_EQ(192001u, firstAbove(out.left, 0.2f));
}

// Taps past the 4 s line (a "Time" of 4.001 s with a spread and no diffusion) and a negative
// compensation (a spread longer than the time) are clamped to the lines; under AddressSanitizer
// any read outside a line fails this case.
TEST(ProDelayTaps, TapsAtTheEndsOfTheirRangesStayOnTheLines) {
    const struct {
        float time, time2, diffusionSize;
    } cases[] = {{1.0f, 1.0f, 0.0f}, {1.0f, 0.3f, 0.01f}, {0.0f, 1.0f, 1.0f}};
    for (const auto& c : cases)
        for (const float mode : {0.0f, 1.0f}) {
            LibraryEffectRig<P> rig(48000.0f, 512);
            rig.set(P::kMode, mode);
            rig.set(P::kTime, c.time);
            rig.set(P::kTime2, c.time2);
            rig.set(P::kDiffSize, c.diffusionSize);
            rig.set(P::kDiffDepth, 0.5f);
            rig.prepare();
            const P::Taps& t = rig.effect.getTaps();
            for (const int32_t tap : {t.x, t.y, t.z}) {
                EXPECT_GE(tap, 0);
                EXPECT_LT(tap, rig.effect.getLineLength());
            }
            EXPECT_GE(t.p, 0);
            EXPECT_LT(t.p, rig.effect.getShortLineLength());
            const StereoSignal out = rig.run(StereoSignal::noise(4 * 48000 + 4800, 0.5f), 512);
            EXPECT_TRUE(std::isfinite(peakOf(out.left)) && std::isfinite(peakOf(out.right))) << c.time;
        }
}

TEST(ProDelayReading, AnalogGlidesAndBendsTheEchoDigitalCrossfadesEvery20ms) {
    const StereoSignal tone = StereoSignal::sine(48000, 1000.0, 0.3f, 48000.0);
    double bent[2] = {};
    for (int analog = 0; analog < 2; ++analog) {
        EchoRig rig(48000.0f, 240);
        rig.set(P::kMode, static_cast<float>(analog));
        rig.set(P::kTime, 0.2f);
        rig.ready();
        rig.run(tone, 240);
        const float before = rig.effect.getSmoothedTap(0);
        rig.set(P::kTime, 0.21f);
        const StereoSignal out = rig.run(tone, 240);
        // The digital taps move within 40 ms; the analog ones are still gliding.
        const zorv::test::PitchMeter meter(48000.0, {200.0, 5000.0, 0.3});
        const auto pitch = meter.measure(out.left.data() + (analog == 1 ? 0 : 2400), 4800);
        ASSERT_TRUE(pitch.valid) << analog;
        bent[analog] = pitch.hz;
        if (analog == 1) {
            // The tap glides toward its new position: part of the way after one second.
            EXPECT_GT(rig.effect.getSmoothedTap(0), before + 100.0f);
            EXPECT_LT(rig.effect.getSmoothedTap(0), static_cast<float>(rig.effect.getTaps().x));
        }
    }
    EXPECT_NEAR(1000.0, bent[0], 5.0);
    EXPECT_LT(bent[1], 960.0);

    // The digital clock runs through 960 samples (20 ms) and starts again.
    EchoRig digital(48000.0f, 480);
    digital.prepare();
    digital.run(StereoSignal(480), 480);
    EXPECT_NEAR(0.5f, digital.effect.getCrossfadeClock(), 1e-3f);
    digital.run(StereoSignal(490), 490);
    EXPECT_NEAR(10.0f / 960.0f, digital.effect.getCrossfadeClock(), 2e-3f);
}

TEST(ProDelayDiffusion, DepthZeroTakesASizeChangeAtOnceOtherwiseItFades) {
    LibraryEffectRig<P> rig(48000.0f, 256);
    rig.set(P::kDiffDepth, 0.0f);
    rig.set(P::kDiffSize, 0.5f);
    rig.run(StereoSignal::noise(256, 0.5f));
    EXPECT_FLOAT_EQ(2400.0f, rig.effect.getAppliedDiffusionSize());
    EXPECT_EQ(1.0f, rig.effect.getDiffusionFade());

    rig.set(P::kDiffDepth, 0.5f);
    rig.set(P::kDiffSize, 0.1f);
    rig.run(StereoSignal::noise(512, 0.5f));
    EXPECT_FLOAT_EQ(2400.0f, rig.effect.getAppliedDiffusionSize());
    EXPECT_LT(rig.effect.getDiffusionFade(), 1.0f);
    rig.run(StereoSignal::noise(2048, 0.5f)); // 20 ms out, then 20 ms in
    EXPECT_FLOAT_EQ(480.0f, rig.effect.getAppliedDiffusionSize());
    EXPECT_EQ(1.0f, rig.effect.getDiffusionFade());
}

TEST(ProDelayAutoClear, ATransientFadesWetAndFeedbackForOneDelayTime) {
    LibraryEffectRig<P> rig(48000.0f, 240);
    rig.set(P::kFdbkAutoClear, 1.0f);
    rig.set(P::kTime, 0.2f); // 160.96 ms: 7726 samples
    rig.prepare();
    rig.run(StereoSignal(4800), 240);
    EXPECT_EQ(0.0f, readProperty(rig.effect, "trig"));
    rig.run(StereoSignal::noise(480, 0.8f), 240);
    EXPECT_LT(rig.effect.getOutputGate(), 0.6f);
    rig.run(StereoSignal::noise(4800, 0.05f), 240);
    EXPECT_LT(rig.effect.getOutputGate(), 0.05f);
    EXPECT_LT(rig.effect.getFeedbackGate(), 0.05f);
    EXPECT_LT(rig.effect.getWetGain(), 0.05f);
    for (int read = 0; read < 5; ++read)
        EXPECT_EQ(1.0f, readProperty(rig.effect, "trig")) << read;
    EXPECT_EQ(0.0f, readProperty(rig.effect, "trig"));
    // One delay time after the onset the output gate is back; the feedback gate too.
    rig.run(StereoSignal(9600), 240);
    EXPECT_GT(rig.effect.getOutputGate(), 0.95f);
    EXPECT_GT(rig.effect.getFeedbackGate(), 0.95f);
}

TEST(ProDelayFeedback, FullFeedbackWithOpenFiltersStaysBoundedForAMinute) {
    LibraryEffectRig<P> rig(48000.0f, 4800);
    rig.set(P::kFeedback, 1.0f);
    rig.set(P::kFdbkHP, 0.0f);
    rig.set(P::kFdbkLP, 1.0f);
    rig.set(P::kMix, 1.0f);
    rig.set(P::kTime, 0.1f);
    rig.prepare();
    rig.run(StereoSignal::noise(48000, 0.9f), 4800);
    float peak = 0.0f;
    for (int second = 0; second < 60; ++second) {
        const StereoSignal out = rig.run(StereoSignal(48000), 4800);
        for (size_t i = 0; i < out.frames(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << second;
        peak = std::max({peak, peakOf(out.left), peakOf(out.right)});
    }
    EXPECT_GT(peak, 0.1f);
    EXPECT_LT(peak, 20.0f);
}

// At 24 kHz the 20 kHz filters lie past half the rate: they are taken at half the rate.
TEST(ProDelayFeedback, FiltersPastHalfTheRateStayStable) {
    LibraryEffectRig<P> rig(24000.0f, 512);
    rig.set(P::kFeedback, 1.0f);
    rig.set(P::kMix, 1.0f);
    rig.prepare();
    const StereoSignal out = rig.run(StereoSignal::noise(48000, 0.9f), 512);
    for (size_t i = 0; i < out.frames(); ++i)
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::fabs(out.left[i]) < 20.0f) << i;
    EXPECT_GT(peakOf(out.left), 0.1f);
}

TEST(ProDelayMix, TheMixLawAndItsEndsThroughTheGate) {
    const struct {
        float mix, dry, wet;
    } cases[] = {
        {1.0f, 0.0f, 1.0f}, {0.5f, 1.0f, 1.0f}, {0.25f, 1.0f, 0.25f}, {0.0f, 1.0f, 0.0f}, {0.75f, 0.25f, 1.0f}};
    for (const auto& c : cases) {
        LibraryEffectRig<P> rig;
        rig.set(P::kMix, c.mix);
        rig.prepare();
        rig.run(StereoSignal(256));
        EXPECT_FLOAT_EQ(c.dry, rig.effect.getDryGain()) << c.mix;
        EXPECT_FLOAT_EQ(c.wet, rig.effect.getWetGain()) << c.mix;
    }
}

TEST(ProDelayClear, PropertyControllerAndModeChangesEmptyTheLines) {
    const unsigned char allSoundOff[20] = {0xB0, 120, 0};
    const unsigned char patchAllSoundOff[20] = {0x40, 120, 0};
    const unsigned char otherController[20] = {0xB0, 7, 100};
    for (int how = 0; how < 4; ++how) {
        EchoRig rig(48000.0f, 256);
        rig.set(P::kTime, 0.1f); // 41 ms
        rig.set(P::kFeedback, 0.6f);
        rig.ready();
        rig.run(StereoSignal::noise(4800, 0.5f));
        EXPECT_TRUE(rig.effect.processEvent(otherController));
        EXPECT_GT(peakOf(rig.run(StereoSignal(256)).left), 0.01f);
        if (how == 0) {
            EXPECT_TRUE(rig.effect.setProperty(P::kClearProperty, nullptr, 0));
            EXPECT_FALSE(rig.effect.setProperty(44, nullptr, 0));
        } else if (how == 1) {
            EXPECT_TRUE(rig.effect.processEvent(allSoundOff));
        } else if (how == 2) {
            EXPECT_TRUE(rig.effect.processEvent(patchAllSoundOff));
        } else {
            rig.set(P::kMode, 0.0f);
        }
        // Only the output high-pass still settles (8 ms); no echo comes back.
        const StereoSignal after = rig.run(StereoSignal(9600));
        EXPECT_LT(peakOf(after.left, 4800), 1e-6f) << how;
    }
}

// Calls at an offset into longer buffers render what calls at 0 render.
TEST(ProDelayBuffers, AnOffsetIntoTheBuffersRendersTheSame) {
    LibraryEffectRig<P> atZero(48000.0f, 128), atOffset(48000.0f, 128);
    for (auto* rig : {&atZero, &atOffset}) {
        rig->set(P::kTime, 0.05f);
        rig->set(P::kDiffDepth, 0.5f);
        rig->set(P::kModDepth, 0.5f);
        rig->prepare();
    }
    const StereoSignal in = StereoSignal::noise(9600, 0.5f, 8);
    const StereoSignal a = atZero.run(in, 128, 0), b = atOffset.run(in, 128, 13);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

// Never given a stream: no lines, and the input passes unchanged.
TEST(ProDelayBuffers, WithoutAStreamTheInputPasses) {
    P delay(nullptr, nullptr);
    EXPECT_TRUE(delay.prepare(nullptr));
    const StereoSignal in = StereoSignal::noise(64, 0.5f);
    StereoSignal out(64);
    float* inputs[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
    float* outputs[2] = {out.left.data(), out.right.data()};
    uint64_t status = 0;
    delay.process(inputs, outputs, 64, &status, 0);
    EXPECT_EQ(in.left, out.left);
    EXPECT_EQ(in.right, out.right);
}

TEST(ProDelayMeters, OutputPeaksHalveAndTheEnvelopeFollowsTheInput) {
    LibraryEffectRig<P> rig;
    rig.set(P::kMix, 0.0f);
    rig.prepare();
    rig.run(StereoSignal::click(256, 0.5f, 0.25f));
    EXPECT_NEAR(1.0f - 0.0602f, readProperty(rig.effect, "omtl"), 1e-3f);
    EXPECT_NEAR(1.0f - 0.1204f, readProperty(rig.effect, "omtl"), 1e-3f);
    EXPECT_NEAR(1.0f - 0.1204f, readProperty(rig.effect, "omtr"), 1e-3f);
    rig.run(StereoSignal::sine(4410, 200.0, 0.2f, 44100.0));
    EXPECT_GT(readProperty(rig.effect, "envF"), 0.2f);
    EXPECT_TRUE(std::isnan(readProperty(rig.effect, "xxxx")));
}

} // namespace ZORV_TEST_FILE

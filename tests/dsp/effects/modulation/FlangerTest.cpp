// The flanger on its own stream: the mix law with Invert, the feedback range and its bound over
// a long run, the low cut in the loop, the sweep shapes and the right channel's offset read
// from the delay of clicks, the synced rate row and a stream without a usable tempo.
#include "dsp/effects/modulation/Flanger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "dsp/core/helpers/ModulationDivisions.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using FlangerRig = zorv::test::LibraryEffectRig<Flanger>;

constexpr int kClickSpacing = 256;

// Delay (frames) of each click of a train every kClickSpacing frames: the centroid of the
// wet output within ±4 frames of its peak, less the click's frame. The two-tap average and the
// wet filter together delay by less than a hundredth of a frame.
std::vector<double> clickDelays(const std::vector<float>& wet, size_t clicks) {
    std::vector<double> delays;
    for (size_t k = 0; k < clicks; ++k) {
        const size_t from = k * kClickSpacing;
        size_t peak = from;
        for (size_t i = from; i < from + kClickSpacing; ++i)
            if (std::fabs(wet[i]) > std::fabs(wet[peak]))
                peak = i;
        double sum = 0.0, moment = 0.0;
        for (size_t i = peak >= from + 4 ? peak - 4 : from; i <= peak + 4; ++i) {
            sum += wet[i];
            moment += wet[i] * static_cast<double>(i - from);
        }
        delays.push_back(moment / sum);
    }
    return delays;
}

StereoSignal clickTrain(size_t clicks) {
    StereoSignal s(clicks * kClickSpacing);
    for (size_t k = 0; k < clicks; ++k)
        s.left[k * kClickSpacing] = s.right[k * kClickSpacing] = 1.0f;
    return s;
}

// Wet only, no feedback, no pre-delay, 1 ms of depth at 1 Hz.
void setClickReading(FlangerRig& rig, float wave, float offset) {
    rig.set(Flanger::kMix, 1.0f);
    rig.set(Flanger::kPreDelay, 0.0f);
    rig.set(Flanger::kDepth, std::sqrt(1.0f / 12.0f));
    rig.set(Flanger::kLfoWave, wave);
    rig.set(Flanger::kLfoPhase, offset);
    rig.prepare();
}

std::string flangerText(const Flanger& f, int64_t row, float x) {
    char text[72];
    f.getParameterInfo(row)->type->valueWithUnit(text, sizeof text, x);
    return text;
}

} // namespace

TEST(Flanger, MixZeroIsDryAndFullMixWithInvertIsTheNegatedWet) {
    const StereoSignal noise = StereoSignal::noise(8192, 0.5f);
    for (const float invert : {0.0f, 1.0f}) {
        FlangerRig dry;
        dry.set(Flanger::kInvert, invert);
        dry.set(Flanger::kMix, 0.0f);
        dry.prepare();
        const StereoSignal out = dry.run(noise, 100, 3);
        EXPECT_EQ(noise.left, out.left);
        EXPECT_EQ(noise.right, out.right);
    }
    FlangerRig plain, inverted;
    for (FlangerRig* r : {&plain, &inverted}) {
        r->set(Flanger::kMix, 1.0f);
        r->set(Flanger::kInvert, r == &inverted ? 1.0f : 0.0f);
        r->prepare();
    }
    const StereoSignal a = plain.run(noise), b = inverted.run(noise);
    for (size_t i = 0; i < a.frames(); ++i)
        ASSERT_EQ(a.left[i], -b.left[i]) << i;
    EXPECT_GT(zorv::test::peakOf(a.left), 0.1f);
}

TEST(Flanger, FeedbackRangeLimitAndLongRunBound) {
    FlangerRig rig;
    EXPECT_EQ(0.0f, rig.effect.feedbackTarget());
    EXPECT_EQ("0 %", flangerText(rig.effect, Flanger::kFeedback, 0.5f));
    rig.set(Flanger::kFeedback, 1.0f);
    EXPECT_NEAR(4.05f, rig.effect.feedbackTarget(), 1e-5f);
    // The cubic curve's small-signal slope is 0.25: the loop gain is a quarter of the raw value.
    EXPECT_NEAR(1.0125f, 0.25f * rig.effect.feedbackTarget(), 1e-5f);
    rig.set(Flanger::kMix, 1.0f);
    rig.prepare();
    const StereoSignal out = rig.run(StereoSignal::noise(44100 * 60, 0.5f), 512);
    const float first = zorv::test::peakOf(out.left, 0, 44100);
    for (const float v : out.left)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_LT(zorv::test::peakOf(out.left, 44100), 1.5f * first);
    EXPECT_LT(first, 4.0f);

    FlangerRig limited;
    limited.set(Flanger::kFeedback, 1.0f);
    EXPECT_TRUE(limited.effect.setProperty(static_cast<uint64_t>(fourCharCode("Q6zz")), nullptr, 0));
    EXPECT_LE(0.25f * std::fabs(limited.effect.feedbackTarget()), 0.75f);
    limited.set(Flanger::kFeedback, 0.0f);
    limited.effect.setProperty(static_cast<uint64_t>(fourCharCode("Q6zz")), nullptr, 0);
    EXPECT_NEAR(-3.0f, limited.effect.feedbackTarget(), 1e-6f);
    EXPECT_FALSE(limited.effect.setProperty(8, nullptr, 0));
}

TEST(Flanger, LowCutAtZeroCutsTheLoopAtFiveHertz) {
    for (const float rate : {44100.0f, 96000.0f}) {
        FlangerRig rig(rate);
        EXPECT_FLOAT_EQ(onePoleCoefficient(5.0f / rate), rig.effect.lowCutCoefficient());
        rig.set(Flanger::kLowCut, 0.5f);
        EXPECT_NEAR(onePoleCoefficient(20.0f * std::sqrt(50.0f) / rate), rig.effect.lowCutCoefficient(), 1e-7f);
    }
}

// The delay of the left clicks follows the sweep shape of the wave; the right channel's follows
// the same shape half a cycle later at Offset 0 and 100 %, and the left's at 50 %.
TEST(Flanger, SweepShapesAndRightOffsetReadFromTheDelay) {
    struct Case {
        float wave;
        float offset;
        double rightShift; // of the right LFO's phase, in units of 2 per cycle
        double (*shape)(double p);
    };
    const Case cases[] = {
        {0.0f, 0.5f, 0.0, [](double p) { return std::fabs(p); }},
        {0.5f, 0.0f, 1.0, [](double p) { return p * p; }},
        {1.0f, 1.0f, 1.0, [](double p) { return 2.0 * p * p - p * p * p * p; }},
    };
    for (const Case& c : cases) {
        FlangerRig rig;
        setClickReading(rig, c.wave, c.offset);
        const size_t clicks = 44100 / kClickSpacing; // one LFO cycle at 1 Hz
        const StereoSignal out = rig.run(clickTrain(clicks), 64);
        const std::vector<double> left = clickDelays(out.left, clicks), right = clickDelays(out.right, clicks);
        const double depthFrames = 0.001 * 44100.0;
        const double increment = 2.0 / 44100.0;
        for (size_t k = 0; k < clicks; ++k) {
            double p = static_cast<double>(k * kClickSpacing + 1) * increment;
            p -= p > 1.0 ? 2.0 : 0.0;
            double q = p + c.rightShift;
            q -= q > 1.0 ? 2.0 : 0.0;
            ASSERT_NEAR(c.shape(p) * depthFrames, left[k], 0.3) << "wave " << c.wave << " click " << k;
            ASSERT_NEAR(c.shape(q) * depthFrames, right[k], 0.3) << "offset " << c.offset << " click " << k;
        }
    }
}

TEST(Flanger, SyncedRateRowFollowsTheInstanceAndTheTempo) {
    FlangerRig synced, free;
    synced.set(Flanger::kSync, 1.0f);
    EXPECT_TRUE(synced.effect.isDependentParameter(Flanger::kRate));
    EXPECT_FALSE(synced.effect.isDependentParameter(Flanger::kDepth));
    EXPECT_EQ("2T ", flangerText(synced.effect, Flanger::kRate, 0.5f));
    EXPECT_EQ("1.00 Hz", flangerText(free.effect, Flanger::kRate, 0.5f));
    // "2T" is 0.75 cycles per beat: at 120 bpm 1.5 Hz, 3 phase units a second.
    EXPECT_NEAR(3.0f / 44100.0f, synced.effect.lfoIncrement(), 1e-9f);
    synced.setTempo(60.0);
    EXPECT_NEAR(1.5f / 44100.0f, synced.effect.lfoIncrement(), 1e-9f);
    EXPECT_EQ(0.75f, modulationCyclesPerBeat(modulationDivisionIndex(0.5f)));
    EXPECT_EQ(15, modulationDivisionIndex(1.0f));
}

// Trigger: a press restarts the sweep and brings the mix to 50 % (dry 0.75); after release the
// mix returns over two beats, or never with a stream tempo of 0.
TEST(Flanger, TriggerRestartsTheSweepAndReleasesOverTwoBeats) {
    for (const bool withTempo : {true, false}) {
        FlangerRig rig(44100.0f, 64);
        rig.set(Flanger::kMix, 1.0f);
        rig.prepare();
        rig.silence(44100 / 3, 64);
        EXPECT_EQ(0.0f, rig.effect.dryGain());
        rig.set(Flanger::kTrigger, 1.0f);
        rig.silence(64, 64);
        EXPECT_NEAR(64.0f * rig.effect.lfoIncrement(), rig.effect.lfoPhase(), 1e-6f);
        rig.silence(22050, 64);
        EXPECT_NEAR(0.75f, rig.effect.dryGain(), 1e-3f);
        if (!withTempo)
            rig.stream.beatsPerSample = 0.0;
        rig.set(Flanger::kTrigger, 0.0f);
        rig.silence(44100 + 4096, 64); // two beats at 120 bpm, and the glide
        EXPECT_NEAR(withTempo ? 0.0f : 0.75f, rig.effect.dryGain(), 1e-3f) << withTempo;
    }
}

// A stream whose tempo is not a finite number above 0 stops the synced LFO; a song position that
// is not finite leaves the sweep running on its own. Both render finite output.
TEST(Flanger, UnusableTempoOrPositionStopsTheSyncedLfoWithoutNaN) {
    for (const double beatsPerSample : {std::numeric_limits<double>::quiet_NaN(), 0.0, -1.0e-4,
                                        std::numeric_limits<double>::infinity()}) {
        FlangerRig rig;
        rig.set(Flanger::kSync, 1.0f);
        rig.stream.beatsPerSample = beatsPerSample;
        rig.effect.update(FlangerRig::kTempoChanged, 0.0);
        EXPECT_EQ(0.0f, rig.effect.lfoIncrement());
        rig.position = std::numeric_limits<double>::quiet_NaN();
        const StereoSignal out = rig.run(StereoSignal::noise(4096, 0.5f));
        for (const float v : out.left)
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_TRUE(std::isfinite(rig.effect.lfoPhase()));
    }
}

} // namespace ZORV_TEST_FILE

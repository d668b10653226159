// The tape delay on its own stream: the default head, the mix law, a stopped tape, the tape rate
// at 96 kHz, synced lengths (also at tempos that give no length), the feedback law and its
// saturated ceiling, the 'Q6zz' limit and the head layouts.
#include "dsp/effects/delays/TapeDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/core/base/Q6Random.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using TapeRig = zorv::test::LibraryEffectRig<TapeDelay>;

// A steady tape (no flutter, no wow) prepared again at its settings.
void steadyTape(TapeRig& rig) {
    rig.set(TapeDelay::kFlutterDepth, 0.0f);
    rig.set(TapeDelay::kWowDepth, 0.0f);
    rig.prepare();
}

constexpr int headRow(int head, int row) {
    return TapeDelay::kFirstHead + TapeDelay::kHeadRows * head + row;
}

// Peak of the left output of a steady tape in each second of `seconds` after a short burst.
std::vector<float> peaksPerSecond(float feedback, int seconds) {
    TapeRig rig;
    rig.set(TapeDelay::kFeedback, feedback);
    rig.set(TapeDelay::kMix, 1.0f);
    steadyTape(rig);
    rig.run(StereoSignal::noise(2000, 0.1f));
    std::vector<float> peaks;
    for (int s = 0; s < seconds; ++s)
        peaks.push_back(zorv::test::peakOf(rig.silence(44100).left));
    return peaks;
}

// The level at which the saturation holds a full-feedback loop (measured).
constexpr float kTapeCeiling = 0.5f;

} // namespace

TEST(TapeDelay, DefaultsPlayHeadFourCentredAtTheDelayTime) {
    TapeRig rig;
    steadyTape(rig);
    const float d = (1.0f + 3999.0f / 16.0f) * 0.001f * 44100.0f; // "Time" 0.25: 250.9 ms
    EXPECT_NEAR(d - 3.0f, rig.effect.delaySpan(), 0.5f);
    EXPECT_NEAR(d - 2.0f, rig.effect.headDelayTarget(3), 0.5f);
    EXPECT_FLOAT_EQ(0.35f, rig.effect.headFeedbackTarget(3));
    for (int head = 0; head < 3; ++head)
        EXPECT_EQ(0.0f, rig.effect.headFeedbackTarget(head));
    const StereoSignal out = rig.run(StereoSignal::click(44100, 0.5f, 0.5f, 100));
    EXPECT_EQ(out.left, out.right);
    const auto echoes = zorv::test::echoFrames(out.left, 0.01f, 2000);
    ASSERT_GE(echoes.size(), 3u);
    EXPECT_EQ(100u, echoes[0]);
    // The record and play filters add a few samples to the tape distance.
    EXPECT_NEAR(100.0 + static_cast<double>(d - 2.0f), static_cast<double>(echoes[1]), 12.0);
    EXPECT_NEAR(static_cast<double>(echoes[2] - echoes[1]), static_cast<double>(echoes[1] - echoes[0]), 3.0);
}

TEST(TapeDelay, MixLaw) {
    // Mix 0: no head is read, the input passes exactly (the tape keeps recording).
    TapeRig dryRig;
    dryRig.set(TapeDelay::kMix, 0.0f);
    dryRig.prepare();
    const StereoSignal noise = StereoSignal::noise(44100, 0.5f);
    const StereoSignal out = dryRig.run(noise);
    EXPECT_EQ(noise.left, out.left);
    EXPECT_EQ(noise.right, out.right);
    // Mix 100 %: no dry signal, the heads as loud as at 50 % (half the output gain).
    TapeRig half, full;
    for (TapeRig* rig : {&half, &full}) {
        rig->set(TapeDelay::kMix, rig == &half ? 0.5f : 1.0f);
        steadyTape(*rig);
    }
    const StereoSignal click = StereoSignal::click(20000, 0.5f, 0.5f, 0);
    const StereoSignal a = half.run(click), b = full.run(click);
    EXPECT_NEAR(0.0f, b.left[0], 1e-9f);
    for (size_t i = 1; i < a.frames(); ++i)
        ASSERT_FLOAT_EQ(a.left[i], b.left[i]) << i;
    EXPECT_GT(zorv::test::peakOf(b.left, 1000), 0.1f);
}

TEST(TapeDelay, StoppedTapeWritesNothingAndTheLowCutRemovesTheFrozenHeads) {
    TapeRig rig;
    rig.set(TapeDelay::kMix, 1.0f);
    rig.run(StereoSignal::noise(44100, 0.5f));
    rig.set(TapeDelay::kSpeed, 0.0f);
    const StereoSignal out = rig.run(StereoSignal::noise(44100 * 2, 0.5f));
    EXPECT_LT(zorv::test::peakOf(out.left, 44100), 1e-3f);
    EXPECT_LT(zorv::test::peakOf(out.right, 44100), 1e-3f);
    // A stopped tape never lets the tail run out: its output stays live.
    float* io[2] = {nullptr, nullptr};
    std::vector<float> l(128), r(128);
    io[0] = l.data();
    io[1] = r.data();
    for (int i = 0; i < 2000; ++i) {
        uint64_t status = kInputSilent;
        rig.effect.process(io, io, 128, &status, 0);
        ASSERT_EQ(0u, status & kOutputSilent);
    }
}

TEST(TapeDelay, TapeRateAt96kHzKeepsFourSeconds) {
    TapeRig rig(96000.0f);
    EXPECT_EQ(48000.0f, rig.effect.tapeRate());
    EXPECT_EQ(192000, rig.effect.tapeLength());
    rig.set(TapeDelay::kTime, 1.0f);
    rig.set(TapeDelay::kMix, 1.0f);
    steadyTape(rig);
    const StereoSignal out = rig.run(StereoSignal::click(96000 * 4 + 2000, 0.5f, 0.5f, 0), 512);
    const auto echoes = zorv::test::echoFrames(out.left, 0.01f, 2000);
    ASSERT_EQ(1u, echoes.size());
    EXPECT_NEAR(4.0 * 96000.0, static_cast<double>(echoes[0]), 40.0);
}

TEST(TapeDelay, SyncedLengths) {
    struct Case {
        double bpm;
        float time; // normalised "Time"
        double seconds;
    };
    // "4" (index 6) is one beat; "8/4" (index 16) at 60 bpm is 8 s, halved twice.
    for (const Case c : {Case{120.0, 6.0f / 16.0f, 0.5}, Case{60.0, 1.0f, 2.0}}) {
        SCOPED_TRACE(c.bpm);
        TapeRig rig(44100.0f, 128, c.bpm);
        rig.set(TapeDelay::kSync, 1.0f);
        rig.set(TapeDelay::kTime, c.time);
        EXPECT_NEAR(c.seconds * 44100.0 - 3.0, rig.effect.delaySpan(), 0.5);
    }
    // The tempo change reaches a synced tape through update.
    TapeRig rig;
    rig.set(TapeDelay::kSync, 1.0f);
    rig.set(TapeDelay::kTime, 6.0f / 16.0f);
    rig.setTempo(60.0);
    EXPECT_NEAR(44100.0 - 3.0, rig.effect.delaySpan(), 0.5);
}

TEST(TapeDelay, TempoWithoutALengthUsesTheShortestTime) {
    for (const double bpm : {0.0, -60.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(bpm);
        TapeRig rig;
        rig.set(TapeDelay::kSync, 1.0f);
        rig.set(TapeDelay::kTime, 1.0f);
        rig.setTempo(bpm);
        EXPECT_NEAR(44.1f - 3.0f, rig.effect.delaySpan(), 0.01f);
        const StereoSignal out = rig.run(StereoSignal::noise(8192, 0.5f));
        for (const float v : out.left)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(TapeDelay, FeedbackLaw) {
    TapeRig rig;
    rig.set(-1, 1.0f); // indices outside the table are ignored
    rig.set(TapeDelay::kNumValues, 1.0f);
    rig.set(TapeDelay::kFeedback, 1.0f);
    EXPECT_FLOAT_EQ(0.7f, rig.effect.headFeedbackTarget(3));
    for (int head = 0; head < 4; ++head)
        rig.set(headRow(head, TapeDelay::kHeadFeedback), 1.0f);
    for (int head = 0; head < 4; ++head)
        EXPECT_FLOAT_EQ(0.7f / 4.0f, rig.effect.headFeedbackTarget(head));
    rig.set(TapeDelay::kFeedback, 0.4f);
    EXPECT_FLOAT_EQ(0.7f * 0.4f / 4.0f, rig.effect.headFeedbackTarget(0));
}

TEST(TapeDelay, FullFeedbackGrowsToTheSaturationCeilingAndHolds) {
    const std::vector<float> peaks = peaksPerSecond(1.0f, 30);
    EXPECT_GT(peaks[5], 2.0f * peaks[0]);
    // The saturation holds the loop: the second and the third ten seconds peak alike, at the
    // measured ceiling.
    const float middle = *std::max_element(peaks.begin() + 10, peaks.begin() + 20);
    const float last = *std::max_element(peaks.begin() + 20, peaks.end());
    EXPECT_LT(last, 1.1f * middle);
    EXPECT_NEAR(kTapeCeiling, last, 0.1f * kTapeCeiling);
}

TEST(TapeDelay, FeedbackBelowEightyPercentDiesAway) {
    const std::vector<float> peaks = peaksPerSecond(0.7f, 12);
    EXPECT_LT(peaks[11], 0.05f * peaks[0]);
}

TEST(TapeDelay, Q6zzLimitsTheHeadFeedbackUntilTheNextChange) {
    TapeRig rig;
    EXPECT_FALSE(rig.effect.setProperty(static_cast<uint64_t>(fourCharCode("abcd")), nullptr, 0));
    EXPECT_TRUE(rig.effect.setProperty(static_cast<uint64_t>(fourCharCode("Q6zz")), nullptr, 0));
    EXPECT_FLOAT_EQ(0.25f, rig.effect.headFeedbackTarget(3));
    EXPECT_FLOAT_EQ(0.35f, rig.effect.headFeedback(3));
    rig.silence(4096);
    EXPECT_NEAR(0.25f, rig.effect.headFeedback(3), 0.01f);
    rig.set(TapeDelay::kFeedback, 0.5f);
    EXPECT_FLOAT_EQ(0.35f, rig.effect.headFeedbackTarget(3));
}

TEST(TapeDelay, HeadLayouts) {
    TapeRig rig;
    int64_t size = -1;
    EXPECT_EQ(nullptr, rig.effect.getProperty(7, size));
    EXPECT_EQ(0, size);
    rig.set(TapeDelay::kPreset, 1.0f);
    const auto* layout = static_cast<const float*>(rig.effect.getProperty(TapeDelay::kLayoutProperty, size));
    ASSERT_NE(nullptr, layout);
    EXPECT_EQ(80, size);
    EXPECT_EQ(0.0f, layout[3 * 5 + TapeDelay::kHeadOn]);    // head 4 off
    EXPECT_EQ(1.0f, layout[2 * 5 + TapeDelay::kHeadDelay]); // head 3 at the full time
    EXPECT_EQ(0.362f, layout[TapeDelay::kHeadDelay]);
    rig.set(TapeDelay::kPreset, 0.0f);
    layout = static_cast<const float*>(rig.effect.getProperty(TapeDelay::kLayoutProperty, size));
    // "Single" holds the table's defaults of rows 13..32.
    for (int i = 0; i < TapeDelay::kLayoutFloats; ++i)
        EXPECT_EQ(rig.effect.getParameterInfo(TapeDelay::kFirstHead + i)->defaultValue, layout[i]) << i;
}

TEST(TapeDelay, LongCallEqualsCallsOfTheBlockSize) {
    TapeRig whole, sliced;
    for (TapeRig* rig : {&whole, &sliced}) {
        rig->set(TapeDelay::kTime, 0.05f);
        steadyTape(*rig);
        rig->set(TapeDelay::kMix, 1.0f); // glides over the calls
    }
    const StereoSignal noise = StereoSignal::noise(128 * 4 * 20, 0.5f);
    const StereoSignal a = whole.run(noise, 128 * 4), b = sliced.run(noise, 128);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

} // namespace ZORV_TEST_FILE

// The channel strip's delay: tap lengths and echo positions per tap mode, sync halving, the tap
// reading of a negative length, the send gains, the feedback limit and the clear threshold.
#include <cmath>
#include <gtest/gtest.h>

#include "dsp/effects/multi/SynthMulti.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::echoFrames;
using zorv::test::LibraryEffectRig;
using zorv::test::peakOf;
using zorv::test::StereoSignal;

using Strip = SynthMulti;
using Rig = LibraryEffectRig<Strip>;

// Only the echoes reach the output (no dry signal, reverb, compression of the mix, return
// equaliser or feedback), after the delay input has faded in.
void onlyEchoes(Rig& rig, float time, float time2 = 0.0f, float tapMode = 0.0f) {
    rig.set(Strip::kRevOn, 0.0f);
    rig.set(Strip::kCompOn, 0.0f);
    rig.set(Strip::kCompRouting, 1.0f);
    rig.set(Strip::kWetEQOn, 0.0f);
    rig.set(Strip::kCombinedMix, 1.0f);
    rig.set(Strip::kDelOutMix, 1.0f);
    rig.set(Strip::kEnvMixOn, 0.0f);
    rig.set(Strip::kPitchOn, 0.0f);
    rig.set(Strip::kFeedback, 0.0f);
    rig.set(Strip::kTapMode, tapMode);
    rig.set(Strip::kTime, time);
    rig.set(Strip::kTime2, time2);
    rig.prepare();
    rig.silence(48000, 512);
}

TEST(SynthMultiDelay, FirstEchoLeavesOneSampleAfterTheMainTap) {
    Rig rig(48000.0f, 512);
    onlyEchoes(rig, 0.44f);
    EXPECT_EQ(37209, rig.effect.tapTarget(Strip::kFeedbackTap));
    const StereoSignal out = rig.run(StereoSignal::click(40960, 0.05f, 0.05f, 0), 512);
    const auto left = echoFrames(out.left, 0.005f);
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(37210u, left[0]);
    // Through the centred balance (0.7071) and the output gain (2 × 0.707²); the written sample
    // passes the feedback path's soft clip and 20 Hz high-pass (together about −0.6 %).
    EXPECT_NEAR(0.05f * 0.70711f * 2.0f * 0.707f * 0.707f, out.left[37210], 4e-4f);
}

TEST(SynthMultiDelay, SyncedDivisionLongerThanTheLineIsHalved) {
    Rig rig(44100.0f, 512, 60.0);
    rig.set(Strip::kSync, 1.0f);
    rig.set(Strip::kTime, 1.0f); // "8/4"
    rig.set(Strip::kTapMode, 0.5f);
    rig.prepare();
    EXPECT_EQ(178606, rig.effect.delayLineLength());
    EXPECT_EQ(176400, rig.effect.tapTarget(Strip::kFeedbackTap));
}

TEST(SynthMultiDelay, SingleSpreadPutsTapsAroundTheMainTapSplitByWidth) {
    Rig rig(48000.0f, 512);
    onlyEchoes(rig, 0.2f, 1.0f); // main 160.96 ms = 7726 samples, spread ±1200
    const int32_t main = rig.effect.tapTarget(Strip::kFeedbackTap);
    EXPECT_EQ(main - 1200, rig.effect.tapTarget(Strip::kTapA));
    EXPECT_EQ(main + 1200, rig.effect.tapTarget(Strip::kTapB));
    const StereoSignal out = rig.run(StereoSignal::click(12288, 0.5f, 0.5f, 0), 512);
    const auto left = echoFrames(out.left, 0.05f), right = echoFrames(out.right, 0.05f);
    ASSERT_EQ(1u, left.size());
    ASSERT_EQ(1u, right.size());
    EXPECT_EQ(static_cast<size_t>(main - 1200 + 1), left[0]);
    EXPECT_EQ(static_cast<size_t>(main + 1200 + 1), right[0]);
}

// A spread wider than twice the main delay gives tap A a negative length: it reads ahead of the
// write position, the content written about 4.05 s before.
TEST(SynthMultiDelay, NegativeTapReadsTheLinesOldestContent) {
    Rig rig(48000.0f, 512);
    onlyEchoes(rig, 0.0f, 1.0f);
    EXPECT_EQ(48 - 1200, rig.effect.tapTarget(Strip::kTapA));
    const int32_t n = rig.effect.delayLineLength();
    const StereoSignal out = rig.run(StereoSignal::click(static_cast<size_t>(n) + 1024, 0.5f, 0.5f, 0), 512);
    const auto left = echoFrames(out.left, 0.05f);
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(static_cast<size_t>(n - 1152 + 1), left[0]);
    const auto right = echoFrames(out.right, 0.05f);
    ASSERT_FALSE(right.empty());
    EXPECT_EQ(1249u, right[0]);
}

TEST(SynthMultiDelay, CrossModeTakesNoRightOnlyInput) {
    Rig rig(48000.0f, 512);
    onlyEchoes(rig, 0.05f, 0.0f, 1.0f);
    rig.set(Strip::kFeedback, 0.5f);
    rig.silence(9600, 512);
    const StereoSignal out = rig.run(StereoSignal::click(24000, 0.0f, 0.5f, 0), 512);
    EXPECT_EQ(0.0f, peakOf(out.left));
    EXPECT_EQ(0.0f, peakOf(out.right));
    // Left input echoes, first on both sides at the main tap.
    const StereoSignal left = rig.run(StereoSignal::click(24000, 0.5f, 0.0f, 0), 512);
    EXPECT_GT(peakOf(left.left), 0.1f);
    EXPECT_GT(peakOf(left.right), 0.1f);
}

TEST(SynthMultiDelay, SendGainsFeedbackLimitAndClearThreshold) {
    Rig rig;
    struct Case {
        float delay;
        float on;
        float through;
        float taps;
    };
    for (const Case c : {Case{0.25f, 1.0f, 1.0f, 0.25f}, Case{0.75f, 1.0f, 0.25f, 1.0f}, Case{0.75f, 0.0f, 1.0f, 0.0f},
                         Case{0.5f, 1.0f, 1.0f, 1.0f}}) {
        rig.set(Strip::kDelOn, c.on);
        rig.set(Strip::kDelOutMix, c.delay);
        EXPECT_FLOAT_EQ(c.through, rig.effect.delayThroughTarget()) << c.delay << " on " << c.on;
        EXPECT_FLOAT_EQ(c.taps, rig.effect.delayTapsTarget()) << c.delay << " on " << c.on;
    }
    rig.set(Strip::kFdbkSetup, 0.0f); // "Flat"
    rig.set(Strip::kFeedback, 1.0f);
    EXPECT_FLOAT_EQ(1.5f, rig.effect.feedbackTarget());
    EXPECT_FLOAT_EQ(1.5f, Strip::feedbackGain(rig.effect.feedbackTarget()));
    EXPECT_FLOAT_EQ(1.5f, Strip::feedbackGain(4.0f));
    EXPECT_FLOAT_EQ(0.001f, Strip::feedbackGain(-0.5f));
    rig.set(Strip::kFdbkResetThresh, 0.0f);
    EXPECT_FLOAT_EQ(1.0f, rig.effect.clearThreshold());
    rig.set(Strip::kFdbkResetThresh, 1.0f);
    EXPECT_FLOAT_EQ(5.0f, rig.effect.clearThreshold());
}

// Full feedback with every filter open stays bounded: the limiter in the loop holds it.
TEST(SynthMultiDelay, FullFeedbackStaysBounded) {
    Rig rig(48000.0f, 512);
    onlyEchoes(rig, 0.05f);
    rig.set(Strip::kFeedback, 1.0f);
    const StereoSignal out = rig.run(StereoSignal::noise(48000 * 5, 0.8f), 512);
    for (const float x : out.left)
        ASSERT_TRUE(std::isfinite(x));
    EXPECT_LT(peakOf(out.left), 8.0f);
}

// "Pitch Target" "Del & Rev" feeds the pitch-shifted copy into the delay: an octave up at full
// depth, the echoes of a 220 Hz tone sound at 440 Hz; with the target "Reverb" they keep 220 Hz.
TEST(SynthMultiDelay, PitchSendFeedsTheDelayOnlyForDelayAndReverb) {
    for (const float target : {0.0f, 1.0f}) {
        Rig rig(48000.0f, 512);
        rig.set(Strip::kPitchOn, 1.0f);
        rig.set(Strip::kPitchDepth, 1.0f);
        rig.set(Strip::kPitchPosition, target);
        onlyEchoes(rig, 0.2f);
        rig.set(Strip::kPitchOn, 1.0f);
        rig.idle();
        const StereoSignal out = rig.run(StereoSignal::sine(48000, 220.0, 0.05f, 48000.0), 512);
        EXPECT_NEAR(target > 0.5f ? 440.0 : 220.0, zorv::test::pitchOf(out.left, 24000, 8192, 48000.0), 5.0)
            << "target " << target;
    }
}

TEST(SynthMultiDelay, AutoClearTriggerReadsOneFiveTimes) {
    Rig rig(48000.0f, 512);
    onlyEchoes(rig, 0.2f);
    rig.set(Strip::kFdbkResetOn, 1.0f);
    rig.set(Strip::kFdbkResetThresh, 0.0f);
    rig.run(StereoSignal::sine(4096, 3000.0, 0.8f, 48000.0), 512);
    int64_t size = 0;
    const auto trig = static_cast<uint64_t>(fourCharCode("trig"));
    for (int read = 0; read < 5; ++read)
        EXPECT_EQ(1.0f, *static_cast<const float*>(rig.effect.getProperty(trig, size))) << read;
    EXPECT_EQ(0.0f, *static_cast<const float*>(rig.effect.getProperty(trig, size)));
}

} // namespace ZORV_TEST_FILE

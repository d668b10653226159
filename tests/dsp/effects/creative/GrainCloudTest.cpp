// The grain cloud on its own stream: no grains at Probability 0, eight busy slots without a
// dropped tick at Length 800 % (at several rates), the two-sample shortest window, a grain's
// pitch, alternating directions, the feedback gain law, the filter coefficients at their limits,
// and the grains cleared once 16 seconds of silence have passed.
#include "dsp/effects/creative/GrainCloud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/core/base/Q6TailProtocol.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using GrainRig = zorv::test::LibraryEffectRig<GrainCloud>;

// Normalised Squared value giving `plain` on 0 .. max.
float squaredOf(float plain, float max) {
    return std::sqrt(plain / max);
}

} // namespace

TEST(GrainCloud, ProbabilityZeroLeavesTheDryInputTimesItsGain) {
    GrainRig rig;
    rig.set(GrainCloud::kProbability, 0.0f);
    rig.set(GrainCloud::kMix, 0.5f); // dry 0.75
    const StereoSignal input = StereoSignal::noise(22050, 0.5f);
    const auto out = rig.run(input);
    EXPECT_EQ(0, rig.effect.startedGrains());
    for (size_t i = 0; i < input.frames(); ++i) {
        ASSERT_NEAR(0.75f * input.left[i], out.left[i], 1e-6f) << i;
        ASSERT_NEAR(0.75f * input.right[i], out.right[i], 1e-6f) << i;
    }
}

TEST(GrainCloud, LongestGrainsKeepAllEightSlotsBusyWithoutDroppingATick) {
    // A grain of 800 % ends on the frame its slot's next tick comes, so the single-precision
    // clock and envelope decide that race; at 790 % each slot is free a tenth of a period early.
    GrainRig rig;
    rig.set(GrainCloud::kLength, squaredOf(790.0f, 800.0f));
    int busiest = 0;
    for (int block = 0; block < 88200 / 128; ++block) {
        rig.run(StereoSignal::noise(128, 0.5f, static_cast<uint32_t>(block + 1)));
        busiest = std::max(busiest, rig.effect.busySlots());
    }
    EXPECT_EQ(GrainCloud::kSlots, busiest);
    EXPECT_EQ(0, rig.effect.droppedTicks());
    EXPECT_GE(rig.effect.startedGrains(), 19);

    // At exactly 800 % all eight are busy too.
    GrainRig longest;
    longest.set(GrainCloud::kLength, 1.0f);
    longest.run(StereoSignal::noise(35000, 0.5f)); // the eighth grain starts at 30,870
    EXPECT_EQ(GrainCloud::kSlots, longest.effect.busySlots());
}

TEST(GrainCloud, GrainsOfExactly800PercentDropNoTickAtAnyRate) {
    // Each grain ends on the sample its slot's next tick comes, eight periods on: the grain
    // envelope ends by count and the clock keeps its periods in double precision, so neither
    // single-precision sums (a few samples over eight periods) decides that race.
    for (const float rate : {44100.0f, 48000.0f, 96000.0f})
        for (const float grainRate : {0.0f, 0.5f, 0.8f, 1.0f}) { // 1, 10, 39.8 and 100 Hz
            GrainRig rig(rate);
            rig.set(GrainCloud::kLength, 1.0f);
            rig.set(GrainCloud::kRate, grainRate);
            rig.prepare();
            const auto frames = static_cast<size_t>(2.5f * rate);
            rig.run(StereoSignal::noise(frames, 0.5f), 512);
            EXPECT_EQ(0, rig.effect.droppedTicks()) << rate << " " << grainRate;
            // 2.5 s of ticks at 1 .. 100 Hz, every one started.
            const auto ticks = static_cast<int64_t>(2.5 * std::pow(100.0, static_cast<double>(grainRate)));
            EXPECT_NEAR(static_cast<double>(rig.effect.startedGrains()), static_cast<double>(ticks), 1.0)
                << rate << " " << grainRate;
            if (grainRate >= 0.5f) {
                EXPECT_EQ(GrainCloud::kSlots, rig.effect.busySlots()) << rate << " " << grainRate;
            }
        }
}

TEST(GrainCloud, ShortestGrainsStillSpanTwoSamples) {
    GrainRig rig;
    rig.set(GrainCloud::kRate, 1.0f);    // 100 Hz: a period of 441 samples
    rig.set(GrainCloud::kLength, 0.01f); // 0.08 % of it
    StereoSignal input(8820);
    std::fill(input.left.begin(), input.left.end(), 0.5f);
    std::fill(input.right.begin(), input.right.end(), 0.5f);
    const auto out = rig.run(input, 1);
    EXPECT_FLOAT_EQ(2.0f, rig.effect.lastGrainWindow());
    EXPECT_GT(rig.effect.startedGrains(), 0);
    for (const float v : out.left)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(GrainCloud, PitchUpAnOctaveDoublesASinesFrequency) {
    GrainRig rig;
    rig.set(GrainCloud::kPitch, 1.0f); // +12 semitones
    const auto out = rig.run(StereoSignal::sine(44100, 330.0, 0.5f, rig.rate()));
    EXPECT_FLOAT_EQ(-1.0f, rig.effect.lastGrainSpeed()); // forwards at twice the speed
    EXPECT_NEAR(660.0, zorv::test::pitchOf(out.left, 22050, 16384, rig.rate()), 3.0);
}

TEST(GrainCloud, AlternatingDirectionAlternatesForwardsAndBackwardsGrains) {
    GrainRig rig;
    rig.set(GrainCloud::kDirection, 2.0f / 3.0f); // "Alternating"
    std::vector<float> speeds;
    int64_t seen = 0;
    for (int frame = 0; frame < 44100 && speeds.size() < 6; ++frame) {
        rig.run(StereoSignal::sine(1, 440.0, 0.5f, rig.rate()), 1);
        if (rig.effect.startedGrains() != seen) {
            seen = rig.effect.startedGrains();
            speeds.push_back(rig.effect.lastGrainSpeed());
        }
    }
    ASSERT_EQ(6u, speeds.size());
    for (size_t k = 1; k < speeds.size(); ++k)
        EXPECT_LT(speeds[k] * speeds[k - 1], 0.0f) << k;
}

TEST(GrainCloud, FeedbackGainAndFilterCoefficientsAtTheirLimits) {
    struct FeedbackCase {
        float lengthPercent;
        float gain;
    };
    for (const FeedbackCase c : {FeedbackCase{100.0f, -0.99f}, FeedbackCase{200.0f, -0.99f},
                                 FeedbackCase{400.0f, -0.495f}, FeedbackCase{800.0f, -0.2475f}}) {
        GrainRig rig;
        rig.set(GrainCloud::kFeedback, 1.0f);
        rig.set(GrainCloud::kLength, squaredOf(c.lengthPercent, 800.0f));
        EXPECT_NEAR(c.gain, rig.effect.feedbackGainValue(), 1e-5f) << c.lengthPercent;
    }
    GrainRig rig;
    EXPECT_FLOAT_EQ(1.33f, rig.effect.highCutCoefficient());
    EXPECT_FLOAT_EQ(10.0f / rig.rate(), rig.effect.lowCutCoefficient());
}

TEST(GrainCloud, SixteenSecondsOfSilenceMarkTheOutputSilentAndClearTheGrains) {
    GrainRig rig;
    rig.set(GrainCloud::kLength, 1.0f);
    rig.run(StereoSignal::noise(22050, 0.5f));
    ASSERT_GT(rig.effect.busySlots(), 0);
    std::vector<float> left(512, 0.0f), right(512, 0.0f);
    float* io[2] = {left.data(), right.data()};
    uint64_t status = 0;
    int blocks = 0;
    for (; blocks < 2000; ++blocks) {
        status = kInputSilent;
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        rig.effect.process(io, io, 512, &status, 0);
        if ((status & kOutputSilent) != 0)
            break;
    }
    EXPECT_NE(0u, status & kOutputSilent);
    EXPECT_GE(blocks * 512, static_cast<int>(16 * 44100) - 512);
    EXPECT_EQ(0, rig.effect.busySlots());
}

} // namespace ZORV_TEST_FILE

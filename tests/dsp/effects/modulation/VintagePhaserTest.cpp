// The vintage phaser on its own stream, its models named by index (0 "Vibe", 1 "Stone",
// 2 "Ninety", 3 "Tron"): the feedback each keeps at Feedback 0, the flat wet chain, the
// channel offsets of both types, the 64-sample control interval, the sweep ranges, the rows of
// Offset Type, and stability below 44.1 kHz.
#include "dsp/effects/modulation/VintagePhaser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using VintagePhaserRig = zorv::test::LibraryEffectRig<VintagePhaser>;

float modelValue(int model) { return static_cast<float>(model) / 3.0f; }

// Level of a steady tone of `hz` after the effect (the left output, from 0.1 s on).
double vintageGain(VintagePhaserRig& rig, double hz) {
    rig.prepare();
    const StereoSignal out = rig.run(StereoSignal::sine(static_cast<size_t>(0.3 * 44100), hz, 0.5f, 44100.0));
    return zorv::test::toneLevel(out.left, 4410, 8820, hz, 44100.0) / 0.5;
}

std::string offsetText(const VintagePhaser& p, float x) {
    char text[72];
    p.getParameterInfo(VintagePhaser::kOffset)->type->valueWithUnit(text, sizeof text, x);
    return text;
}

} // namespace

// At Feedback 0 models 0 and 2 still feed -0.1 x the last stage back; 1 and 3 feed back
// nothing, so at Mix 100 % their chain is a pure allpass (flat), while model 2's is not.
TEST(VintagePhaser, FeedbackAtZeroAndTheFlatWetChain) {
    struct Case {
        int model;
        float negative;
        bool flat;
    };
    for (const Case c : {Case{0, -0.1f, false}, Case{1, 0.0f, true}, Case{2, -0.1f, false}, Case{3, 0.0f, true}}) {
        VintagePhaserRig rig;
        rig.set(VintagePhaser::kModel, modelValue(c.model));
        rig.set(VintagePhaser::kMix, 1.0f);
        rig.set(VintagePhaser::kDepth, 0.0f);
        rig.prepare();
        EXPECT_EQ(c.model, rig.effect.model());
        rig.silence(44100);
        if (c.model != 3) {
            EXPECT_NEAR(c.negative, rig.effect.negativeFeedback(), 1e-6f) << c.model;
        }
        EXPECT_EQ(0.0f, rig.effect.positiveFeedback()) << c.model;
        double lowest = 10.0, highest = 0.0;
        for (const double hz : {120.0, 700.0, 3000.0, 9000.0}) {
            const double g = vintageGain(rig, hz);
            lowest = std::min(lowest, g);
            highest = std::max(highest, g);
        }
        if (c.flat) {
            EXPECT_NEAR(1.0, lowest, 0.01) << c.model;
            EXPECT_NEAR(1.0, highest, 0.01) << c.model;
        } else {
            EXPECT_GT(highest - lowest, 0.02) << c.model;
        }
    }
}

TEST(VintagePhaser, MixZeroPassesTheInput) {
    const StereoSignal noise = StereoSignal::noise(8192, 0.5f);
    for (const int model : {0, 1, 2, 3}) {
        VintagePhaserRig rig;
        rig.set(VintagePhaser::kModel, modelValue(model));
        rig.set(VintagePhaser::kMix, 0.0f);
        rig.prepare();
        const StereoSignal out = rig.run(noise, 100, 1);
        for (size_t i = 0; i < noise.frames(); ++i) {
            ASSERT_NEAR(noise.left[i], out.left[i], 2e-8f) << model;
        }
    }
}

TEST(VintagePhaser, ChannelOffsetsOfBothTypes) {
    StereoSignal noise = StereoSignal::noise(20000, 0.5f);
    noise.right = noise.left;
    VintagePhaserRig same;
    const StereoSignal out = same.run(noise);
    EXPECT_EQ(out.left, out.right);

    // +90 deg: the right phase half a unit ahead; switched to Rate at 100 %, both LFOs run at
    // one rate and keep that difference.
    VintagePhaserRig apart;
    apart.set(VintagePhaser::kOffset, 0.75f);
    apart.prepare();
    apart.silence(44100 * 2);
    EXPECT_NEAR(0.0, std::remainder(apart.effect.rightPhase() - apart.effect.leftPhase() - 0.5, 2.0), 1e-3);
    apart.set(VintagePhaser::kOffsetType, 1.0f);
    apart.set(VintagePhaser::kOffset, 0.5f);
    EXPECT_EQ("100 %", offsetText(apart.effect, 0.5f));
    apart.silence(44100 * 3);
    EXPECT_NEAR(0.0, std::remainder(apart.effect.rightPhase() - apart.effect.leftPhase() - 0.5, 2.0), 1e-3);
}

TEST(VintagePhaser, ControlIntervalIs64SamplesAtEveryRate) {
    for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
        VintagePhaserRig rig(rate, 64);
        rig.silence(64 * 100 - 63, 64); // 100 ticks: the first runs on the first sample
        const double expected = 100.0 * 1.0 * 2.0 * 64.0 / rate; // 1 Hz, 2 phase units a cycle
        EXPECT_NEAR(expected, rig.effect.leftPhase(), 1e-4) << rate;
    }
}

// Model 1 at full depth sweeps 100 Hz .. 6.92 kHz; the coefficient reaches the low corner.
TEST(VintagePhaser, SweepRangesOfTheModels) {
    struct Case {
        int model;
        float depth;
        float lowHz, highHz;
    };
    for (const Case c : {Case{0, 0.0f, 2400.0f, 2400.0f}, Case{1, 0.0f, 479.0f, 479.0f}, Case{2, 0.0f, 1000.0f, 1000.0f},
                         Case{3, 0.0f, 3470.0f, 3470.0f}, Case{0, 1.0f, 316.0f, 8990.0f}, Case{1, 1.0f, 100.0f, 6920.0f},
                         Case{2, 1.0f, 158.0f, 6920.0f}, Case{3, 1.0f, 263.0f, 6600.0f}}) {
        VintagePhaserRig rig;
        rig.set(VintagePhaser::kModel, modelValue(c.model));
        rig.set(VintagePhaser::kDepth, c.depth);
        EXPECT_NEAR(c.lowHz, rig.effect.lowestHz(), 0.01f * c.lowHz) << c.model << " " << c.depth;
        EXPECT_NEAR(c.highHz, rig.effect.highestHz(), 0.01f * c.highHz) << c.model << " " << c.depth;
    }
    VintagePhaserRig stone(44100.0f, 64);
    stone.set(VintagePhaser::kModel, modelValue(1));
    stone.set(VintagePhaser::kDepth, 1.0f);
    stone.prepare();
    float lowest = 1.0f;
    for (int block = 0; block < 44100 / 64; ++block) {
        stone.silence(64, 64);
        lowest = std::min(lowest, stone.effect.firstCoefficient(0));
    }
    EXPECT_NEAR(2.0 * M_PI * 100.0 / 44100.0 - 1.0, lowest, 2e-4);
}

// The Rate row is a constant row of its own: one instance's offset type leaves another's row.
TEST(VintagePhaser, OffsetRowFollowsEachInstancesType) {
    VintagePhaserRig rate, phase;
    rate.set(VintagePhaser::kOffsetType, 1.0f);
    EXPECT_EQ("400 %", offsetText(rate.effect, 1.0f));
    EXPECT_EQ("+180 deg", offsetText(phase.effect, 1.0f));
    EXPECT_TRUE(rate.effect.isDependentParameter(VintagePhaser::kOffset));
    EXPECT_FALSE(rate.effect.isDependentParameter(VintagePhaser::kModel));
}

// Below 44.1 kHz model 0's top corner (9 kHz) lies above fs / pi: held below it, every stage
// stays stable.
TEST(VintagePhaser, StableBelowTheEnginesRates) {
    for (const int model : {0, 1, 2, 3}) {
        VintagePhaserRig rig(22050.0f, 64);
        rig.set(VintagePhaser::kModel, modelValue(model));
        rig.set(VintagePhaser::kDepth, 1.0f);
        rig.set(VintagePhaser::kFeedback, 1.0f);
        rig.set(VintagePhaser::kMix, 1.0f);
        rig.prepare();
        const StereoSignal out = rig.run(StereoSignal::noise(22050 * 4, 0.5f), 64);
        for (const float v : out.left)
            ASSERT_TRUE(std::isfinite(v)) << model;
        EXPECT_LT(zorv::test::peakOf(out.left, 22050 * 3), 50.0f) << model;
        EXPECT_LE(rig.effect.firstCoefficient(0), VintagePhaser::kMaxCorner - 1.0f + 1e-4f);
    }
}

} // namespace ZORV_TEST_FILE

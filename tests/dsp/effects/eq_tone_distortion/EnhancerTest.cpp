/*
 * Renders two-tone stereo signals through an Enhancer and compares output with input sample by
 * sample, so that what the effect adds can be isolated by subtraction. Parameters are set on the
 * rig's own effect, which the render helper prepares once more before the signal runs. The two
 * crossover tests leave that second prepare out, because they watch a frequency change arrive with
 * a block, and check the resulting filter against an AllpassCrossover set up by hand.
 */
#include "dsp/effects/eq_tone_distortion/Enhancer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tests/dsp/effects/eq_tone_distortion/ToneDriveTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace zorv::test::tonedrive;

namespace {

// A stereo test signal with different channels: 150 Hz left, 2.5 kHz right, a common 900 Hz.
Stereo mix(float rate) {
    Stereo s{toneSine(150.0, 0.3f, 8820, rate), toneSine(2500.0, 0.3f, 8820, rate)};
    const auto common = toneSine(900.0, 0.2f, 8820, rate);
    for (size_t i = 0; i < common.size(); ++i) {
        s.left[i] += common[i];
        s.right[i] += common[i];
    }
    return s;
}

// `effect` has to be the rig's own effect, because rig.run is given nothing but the input.
Stereo render(Enhancer& effect, ToneRig<Enhancer>& rig, const Stereo& in) {
    effect.prepare(&rig.stream);
    return rig.run(in);
}

} // namespace

TEST(EnhancerTest, AllGainsAtZeroPassTheInput) {
    ToneRig<Enhancer> rig;
    const Stereo in = mix(rig.rate());
    const Stereo out = rig.run(in);
    for (size_t i = 0; i < in.left.size(); ++i) {
        ASSERT_NEAR(in.left[i], out.left[i], 1e-6f) << i;
        ASSERT_NEAR(in.right[i], out.right[i], 1e-6f) << i;
    }
}

TEST(EnhancerTest, LowGainAddsOneMonoLowBandToBothChannels) {
    ToneRig<Enhancer> rig;
    rig.effect.setParameter(Enhancer::kLowGain, 1.0f);
    const Stereo in = mix(rig.rate());
    const Stereo out = render(rig.effect, rig, in);
    float added = 0.0f;
    for (size_t i = 0; i < in.left.size(); ++i) {
        // Whatever is added equally to both channels cancels in their difference: 0.3 and 0.1
        // become 0.5 and 0.3 when 0.2 is added, still 0.2 apart. An effect that adds nothing would
        // pass this too, hence the peak check after the loop.
        ASSERT_NEAR(in.left[i] - in.right[i], out.left[i] - out.right[i], 1e-5f) << i;
        added = std::max(added, std::fabs(out.left[i] - in.left[i]));
    }
    EXPECT_GT(added, 0.1f);
}

TEST(EnhancerTest, HarmonicsAddNothingAtZeroAndFlipWithThePhase) {
    std::vector<float> added[2];
    for (const int minus : {0, 1}) {
        ToneRig<Enhancer> rig;
        rig.effect.setParameter(Enhancer::kHarmonics, 1.0f);
        rig.effect.setParameter(Enhancer::kHarmPhase, static_cast<float>(minus));
        const Stereo in = mix(rig.rate());
        const Stereo out = render(rig.effect, rig, in);
        for (size_t i = 0; i < in.right.size(); ++i)
            added[minus].push_back(out.right[i] - in.right[i]);
    }
    EXPECT_GT(peakOf(added[0]), 0.05f);
    // Mirrored additions cancel at every sample. The peak check before this rules out two silent
    // ones.
    for (size_t i = 0; i < added[0].size(); ++i)
        ASSERT_NEAR(added[0][i], -added[1][i], 1e-5f) << i;

    ToneRig<Enhancer> none;
    none.effect.setParameter(Enhancer::kHarmonics, 0.0f);
    none.effect.setParameter(Enhancer::kHarmPhase, 1.0f);
    const Stereo in = mix(none.rate());
    const Stereo out = render(none.effect, none, in);
    for (size_t i = 0; i < in.right.size(); ++i)
        ASSERT_NEAR(in.right[i], out.right[i], 1e-6f);
}

TEST(EnhancerTest, HighFreqActsAtTheNextBlock) {
    ToneRig<Enhancer> rig;
    const double before = rig.effect.getAppliedCrossoverArgument();
    rig.effect.setParameter(Enhancer::kHighFreq, 1.0f);
    EXPECT_EQ(before, rig.effect.getAppliedCrossoverArgument());
    rig.run({std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f)});
    EXPECT_NEAR(2.0 * 10000.0 / 44100.0, rig.effect.getAppliedCrossoverArgument(), 1e-5);
    AllpassCrossover expected;
    // Divided in float and widened afterwards: EXPECT_DOUBLE_EQ allows 4 units in the last place,
    // and a quotient taken in double would miss by more.
    expected.setFrequency(2.0 * static_cast<double>(10000.0f / 44100.0f));
    EXPECT_DOUBLE_EQ(expected.warp(), rig.effect.getHighCrossover(0).warp());
}

TEST(EnhancerTest, LowRatesHoldTheCrossoverArgumentAtItsClamp) {
    ToneRig<Enhancer> rig(16000.0f);
    // The top of the range is 10 kHz, so the argument would be 2 × 10000 / 16000 = 1.25, past the
    // clamp.
    rig.effect.setParameter(Enhancer::kHighFreq, 1.0f);
    rig.run({std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f)});
    EXPECT_GT(rig.effect.getAppliedCrossoverArgument(), 0.999);
    // Held at the crossover's clamp: the split of an argument of 0.999.
    AllpassCrossover clamped, edge;
    // 4.0 lies beyond the clamp just as 1.25 does, so both must land on the identical split.
    clamped.setFrequency(4.0);
    edge.setFrequency(0.999);
    EXPECT_DOUBLE_EQ(clamped.warp(), rig.effect.getHighCrossover(1).warp());
    EXPECT_DOUBLE_EQ(clamped.branchB1(), rig.effect.getHighCrossover(1).branchB1());
    EXPECT_NEAR(edge.warp(), rig.effect.getHighCrossover(1).warp(), 1e-6);
    const Stereo out = rig.run(mix(16000.0f));
    for (const float v : out.left)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace ZORV_TEST_FILE

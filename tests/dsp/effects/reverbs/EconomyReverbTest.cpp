/*
 * Renders noise and fixed parameter sets through the reverb and checks both its output and the
 * gains, coefficients and tap positions it reports. The first two tests pin values at the ends of
 * the parameter ranges. The last drives a shared helper that changes one parameter in mid-stream
 * and follows the wet gain block by block through fade, tap move, hold and return.
 */
#include "dsp/effects/reverbs/EconomyReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/dsp/effects/reverbs/ReverbTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {
namespace {

using namespace Vantor::Q6Z;
using Rig = zorv::test::reverbs::ReverbRig<EconomyReverb>;

TEST(EconomyReverb, MixEndsAndWidthEnds) {
    const std::vector<float> in = zorv::test::reverbs::noise(5000);
    Rig dryOnly(44100.0f, {{EconomyReverb::kMix, 0.0f}});
    const auto [dl, dr] = dryOnly.run(in);
    // Exact equality: at mix 0 the input must reach both outputs bit for bit, with no wet residue.
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(in[i], dl[i]) << i;
        ASSERT_EQ(in[i], dr[i]) << i;
    }
    Rig wetOnly(44100.0f, {{EconomyReverb::kMix, 1.0f}, {EconomyReverb::kWidth, 0.0f}});
    EXPECT_FLOAT_EQ(0.0f, wetOnly.effect.dryCurrent());
    EXPECT_FLOAT_EQ(0.37f, wetOnly.effect.wetCurrent());
    const auto [wl, wr] = wetOnly.run(in);
    double energy = 0.0;
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_NEAR(wl[i], wr[i], 1e-6f) << i; // width 0: identical wet channels
        energy += static_cast<double>(wl[i]) * wl[i];
    }
    // Two silent channels would also pass the loop above, so the wet signal must carry energy.
    EXPECT_GT(energy, 0.0);
    Rig wide(44100.0f, {{EconomyReverb::kMix, 1.0f}, {EconomyReverb::kWidth, 1.0f}});
    // This value runs against the parameter: full width gives 0.
    EXPECT_FLOAT_EQ(0.0f, wide.effect.widthCurrent());
    EXPECT_FLOAT_EQ(0.27f, wide.effect.wetCurrent());
}

TEST(EconomyReverb, RevTimeZeroHasNoFeedbackAndHighCutsAbove099AreOpen) {
    Rig rig(44100.0f,
            {{EconomyReverb::kRevTime, 0.0f}, {EconomyReverb::kHighCut, 0.995f}, {EconomyReverb::kDamping, 1.0f}});
    EXPECT_FLOAT_EQ(0.0f, rig.effect.feedbackGain());
    EXPECT_FLOAT_EQ(0.35f, rig.effect.diffuserGain1());
    EXPECT_FLOAT_EQ(0.3f, rig.effect.diffuserGain2());
    EXPECT_FLOAT_EQ(1.0f, rig.effect.highCutCoefficient());
    EXPECT_FLOAT_EQ(1.0f, rig.effect.dampingCoefficient());
    // The threshold itself is excluded: 0.995 gave exactly 1, while 0.99 must still filter.
    rig.effect.setParameter(EconomyReverb::kHighCut, 0.99f);
    EXPECT_LT(rig.effect.highCutCoefficient(), 1.0f);
    EXPECT_EQ(22050, rig.effect.getTailLength()); // a tail of M samples
    EXPECT_EQ(22050, rig.effect.diffusionLastIndex());
}

// A retune after a change of `index`: the wet gain falls, the taps move at the first block that
// starts below 0.01, the wet stays 0 until `holdSeconds` after the change, then returns.
void expectRetune(int index, float value, double holdSeconds) {
    Rig rig(44100.0f, {{EconomyReverb::kMix, 1.0f}});
    const std::vector<float> block = zorv::test::reverbs::noise(64);
    std::vector<float> outL, outR;
    for (int b = 0; b < 50; ++b)
        rig.render(block, block, outL, outR);
    const float target = rig.effect.wetTarget();
    const int32_t t1 = rig.effect.taps()[1];
    rig.effect.setParameter(index, value);
    ASSERT_TRUE(rig.effect.retunePending());
    // Truncates to whole blocks: 0.5 s gives 344 and 0.2 s gives 137.
    const int holdBlocks = static_cast<int>(holdSeconds * 44100.0 / 64.0);
    bool moved = false;
    // The 400 extra blocks, about 0.58 s, give the wet time to come back.
    for (int b = 0; b < holdBlocks + 400; ++b) {
        // Both values are read before rendering, since the gain at the start of a block decides
        // whether the taps move in it.
        const float wetAtStart = rig.effect.wetCurrent();
        const bool pendingBefore = rig.effect.retunePending();
        rig.render(block, block, outL, outR);
        if (pendingBefore && !rig.effect.retunePending()) {
            EXPECT_LT(wetAtStart, 0.01f) << b;
            moved = true;
        }
        // With the check above, this pins the 0.01 threshold from both sides: a retune may not
        // wait once the gain is below it.
        if (pendingBefore && rig.effect.retunePending()) {
            EXPECT_GE(wetAtStart, 0.01f) << b;
        }
        // Stopping one block early keeps the last checked block inside the hold: for 0.5 s it ends
        // at 343 * 64 = 21952 of 22050 samples.
        if (moved && b < holdBlocks - 1) {
            EXPECT_LT(rig.effect.wetCurrent(), 0.01f) << b;
        }
    }
    EXPECT_TRUE(moved);
    if (index == EconomyReverb::kSize) {
        EXPECT_NE(t1, rig.effect.taps()[1]);
    }
    EXPECT_NEAR(target, rig.effect.wetCurrent(), 0.01f);
}

TEST(EconomyReverb, SizeAndPreDelayChangesFadeOutMoveTheTapsAndHoldTheWet) {
    expectRetune(EconomyReverb::kSize, 0.3f, 0.5);
    expectRetune(EconomyReverb::kPreDelay, 0.6f, 0.2);
}

} // namespace
} // namespace ZORV_TEST_FILE

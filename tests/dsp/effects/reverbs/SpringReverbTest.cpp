/*
 * Checks a spring reverb against fixed numbers: the decimation and kernel chosen for each sample
 * rate, the shape of the two kernels, the dry and wet mix, the low cut's tilt and the fade around
 * a pre-delay change. Apart from the kernel test, which reads the tables directly, each test
 * builds a rig that stores its parameters before preparing, so rendering starts from settled
 * gains. The pre-delay test instead changes a parameter on a running effect and follows the wet
 * gain block by block.
 */
#include "dsp/effects/reverbs/SpringReverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/effects/reverbs/SpringKernels.h"
#include "tests/dsp/effects/reverbs/ReverbTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {
namespace {

using namespace Vantor::Q6Z;
using Rig = zorv::test::reverbs::ReverbRig<SpringReverb>;

TEST(SpringReverb, DecimationFactorAndKernelFollowTheRate) {
    struct Case {
        float rate;
        int factor, taps;
    };
    // The factor doubles with the rate family, so the decimated rate stays put: 44100 / 3, 88200 /
    // 6 and 176400 / 12 are all 14700 Hz, and the 48000 family gives 16000 Hz. 32000 Hz keeps
    // factor 3 and the 244-tap kernel.
    for (const Case c : {Case{32000.0f, 3, 244}, Case{44100.0f, 3, 244}, Case{48000.0f, 3, 266}, Case{88200.0f, 6, 244},
                         Case{96000.0f, 6, 266}, Case{176400.0f, 12, 244}, Case{192000.0f, 12, 266}}) {
        Rig rig(c.rate);
        EXPECT_EQ(c.factor, rig.effect.decimationFactor()) << c.rate;
        EXPECT_EQ(c.taps, rig.effect.kernelLength()) << c.rate;
    }
}

template <size_t N>
void expectKernelShape(const std::array<float, N>& k, const std::array<float, 9>& onset, int troughTap, float trough,
                       float peak, double energy) {
    for (size_t i = 0; i < onset.size(); ++i)
        EXPECT_FLOAT_EQ(onset[i], k[i]) << i;
    const auto lowest = std::min_element(k.begin(), k.end());
    EXPECT_EQ(troughTap, lowest - k.begin());
    EXPECT_NEAR(trough, *lowest, 5e-4f);
    EXPECT_NEAR(peak, *std::max_element(k.begin(), k.end()), 5e-4f);
    int signChanges = 0;
    double sum = 0.0;
    for (size_t i = 0; i < N; ++i) {
        sum += static_cast<double>(k[i]) * k[i];
        // A product below zero means neighbouring taps have opposite signs; a tap of exactly zero
        // would not count. The i + 1 < N test keeps the last tap from reading past the array.
        if (i + 1 < N && k[i] * k[i + 1] < 0.0f)
            ++signChanges;
    }
    EXPECT_EQ(108, signChanges);
    EXPECT_NEAR(energy, sum, 0.02);
    // The last four taps must have almost died away, so the kernel does not end in a step.
    for (size_t i = N - 4; i < N; ++i)
        EXPECT_LE(std::fabs(k[i]), 0.003f) << i;
    // The oscillation speeds up: the second half holds far more sign changes than the first.
    int early = 0;
    for (size_t i = 0; i < N / 2; ++i)
        early += k[i] * k[i + 1] < 0.0f ? 1 : 0;
    // With 108 changes in total, the first half may hold at most 53.
    EXPECT_LT(early * 2, signChanges);
}

TEST(SpringReverb, KernelsAreTheSameChirpAtTwoRates) {
    // Both kernels share the 108 sign changes, while length and energy grow with the rate: 266 /
    // 244 and 5.98 / 5.49 are both about 1.09, as is 48000 / 44100.
    expectKernelShape(SpringKernels::kKernel244,
                      {-0.0527f, -0.0997f, -0.1118f, -0.0560f, 0.0633f, 0.2134f, 0.3519f, 0.4476f, 0.4878f}, 16,
                      -0.950f, 0.512f, 5.49);
    expectKernelShape(SpringKernels::kKernel266,
                      {-0.0375f, -0.0835f, -0.1133f, -0.0957f, -0.0178f, 0.1056f, 0.2444f, 0.3669f, 0.4506f}, 18,
                      -0.945f, 0.515f, 5.98);
}

TEST(SpringReverb, MixZeroPassesTheInputAndWidthZeroGivesIdenticalWet) {
    const std::vector<float> in = zorv::test::reverbs::noise(8000);
    // A second seed makes the channels differ, so swapped or blended channels would fail the dry
    // check.
    const std::vector<float> other = zorv::test::reverbs::noise(8000, 0.5f, 3);
    Rig dryOnly(44100.0f, {{SpringReverb::kMix, 0.0f}});
    std::vector<float> l, r;
    dryOnly.render(in, other, l, r);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(in[i], l[i]) << i;
        ASSERT_EQ(other[i], r[i]) << i;
    }
    Rig wetOnly(44100.0f, {{SpringReverb::kMix, 1.0f}});
    EXPECT_NEAR(0.2f, wetOnly.effect.wetCurrent(), 1e-6f);
    wetOnly.render(in, other, l, r);
    double energy = 0.0;
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_NEAR(l[i], r[i], 1e-6f) << i;
        energy += static_cast<double>(l[i]) * l[i];
    }
    // Two silent channels would also be equal, so the wet must carry some energy.
    EXPECT_GT(energy, 1e-3);
}

// The tilt is not symmetric around the middle: fully down gives 3, fully up only -1.
TEST(SpringReverb, LowCutHalfLeavesTheSpringUntilted) {
    struct Case {
        float x, mix;
    };
    for (const Case c : {Case{0.5f, 0.0f}, Case{0.0f, 3.0f}, Case{1.0f, -1.0f}}) {
        Rig rig(44100.0f, {{SpringReverb::kLowCut, c.x}});
        EXPECT_FLOAT_EQ(c.mix, rig.effect.tiltMix()) << c.x;
    }
}

TEST(SpringReverb, PreDelayChangeFadesTheWetOutMovesTheDelayAndHoldsTheWet) {
    Rig rig(44100.0f, {{SpringReverb::kMix, 1.0f}});
    const std::vector<float> block = zorv::test::reverbs::noise(64);
    std::vector<float> outL, outR;
    for (int b = 0; b < 30; ++b)
        rig.render(block, block, outL, outR);
    const float target = rig.effect.wetCurrent();
    const int32_t before = rig.effect.preDelaySamples();
    rig.effect.setParameter(SpringReverb::kPreDelay, 0.8f);
    // 4410 frames / 64 truncates to 68 whole blocks, counted from the parameter change. The 1000
    // further blocks, about 1.45 s, leave time for the wet to return.
    const int holdBlocks = static_cast<int>(0.1 * 44100.0 / 64.0);
    bool moved = false;
    for (int b = 0; b < holdBlocks + 1000; ++b) {
        // Read before rendering, because the delay may move inside the block and the wet must
        // already be down by then.
        const float wetAtStart = rig.effect.wetCurrent();
        rig.render(block, block, outL, outR);
        if (!moved && rig.effect.preDelaySamples() != before) {
            EXPECT_LT(wetAtStart, 0.0001f) << b;
            moved = true;
        }
        // Stops one block early: after b = 66, 67 * 64 = 4288 frames have passed, still inside the
        // 4410-frame hold.
        if (moved && b < holdBlocks - 1) {
            EXPECT_LT(rig.effect.wetCurrent(), 0.0001f) << b;
        }
    }
    EXPECT_TRUE(moved);
    // The control is squared: 0.8 gives 0.64 of 250 ms, so 160 ms or about 7056 samples.
    EXPECT_EQ(static_cast<int32_t>(0.64f * 250.0f * 0.001f * 44100.0f), rig.effect.preDelaySamples());
    EXPECT_NEAR(target, rig.effect.wetCurrent(), 0.01f);
}

} // namespace
} // namespace ZORV_TEST_FILE

#include "dsp/effects/reverbs/NonLinearReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/dsp/effects/reverbs/ReverbTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {
namespace {

using namespace Vantor::Q6Z;
using Rig = zorv::test::reverbs::ReverbRig<NonLinearReverb>;

TEST(NonLinearReverb, MixZeroWithTheLongestDryDelayDelaysTheInput) {
    Rig rig(44100.0f, {{NonLinearReverb::kDryDelay, 1.0f}, {NonLinearReverb::kMix, 0.0f}});
    EXPECT_EQ(66150, rig.effect.dryDelaySamples());
    std::vector<float> in(70000, 0.0f);
    in[10] = 0.8f;
    std::vector<float> right = in;
    right[10] = -0.4f;
    std::vector<float> outL, outR;
    rig.render(in, right, outL, outR, 512);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(i == 66160 ? 0.8f : 0.0f, outL[i]) << i;
        ASSERT_EQ(i == 66160 ? -0.4f : 0.0f, outR[i]) << i;
    }
}

TEST(NonLinearReverb, ReverseAtWidthZeroGivesTheRightChannel1155TimesTheLeft) {
    Rig rig(44100.0f,
            {{NonLinearReverb::kShape, 1.0f}, {NonLinearReverb::kWidth, 0.0f}, {NonLinearReverb::kMix, 1.0f}});
    EXPECT_TRUE(rig.effect.reverseMode());
    // The width glides from its plain target to the reverse one (0 here) first.
    rig.run(std::vector<float>(44100, 0.0f));
    const auto [left, right] = rig.run(zorv::test::reverbs::noise(20000));
    double energy = 0.0;
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_NEAR(1.155f * left[i], right[i], 1e-6f + 1e-5f * std::fabs(right[i])) << i;
        energy += static_cast<double>(left[i]) * left[i];
    }
    EXPECT_GT(energy, 0.0);
}

TEST(NonLinearReverb, GateRowsAndLengths) {
    struct Case {
        float rate, time;
        int row, factor;
        int32_t length;
    };
    const Case cases[] = {
        {44100.0f, 0.5f, 2, 3, 7560},     // f above 7560: row 2, h = int(f) / 2520
        {96000.0f, 0.5f, 2, 6, 15120},    // above 48 kHz the gate lengths double
        {192000.0f, 1.0f, 2, 52, 131040}, // above 96 kHz again: 192 kHz lays out 96 kHz's row twice as long
        {44100.0f, 0.0f, 0, 1, 1512},     // Time 0 uses row 0
        {44100.0f, 0.3f, 2, 1, 2520},     // f = 2841.8: row int(f) / 1100
        {44100.0f, 0.2f, 1, 1, 1680},     // f = 1263
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, time " << c.time);
        Rig rig(c.rate, {{NonLinearReverb::kRevTime, c.time}});
        EXPECT_EQ(c.row, rig.effect.gateRow());
        EXPECT_EQ(c.factor, rig.effect.gateFactor());
        EXPECT_EQ(c.length, rig.effect.gateLength());
        const auto& taps = rig.effect.taps();
        const int32_t ring = taps.lastIndex() + 1;
        EXPECT_EQ(c.length, (taps[7] - taps[6] + ring) % ring);
    }
}

TEST(NonLinearReverb, GatedLayoutAtTheLongestTimeFitsTheRingAtEveryRate) {
    // The taps keep their order only while the stages together are shorter than the ring: at
    // 192 kHz a longer layout let a tap pass below 0 unwrapped (a write before the buffer).
    for (const float rate : {22050.0f, 44100.0f, 96000.0f, 176400.0f, 192000.0f}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        Rig rig(rate, {{NonLinearReverb::kRevTime, 1.0f}, {NonLinearReverb::kMix, 1.0f}});
        const auto& taps = rig.effect.taps();
        const int32_t ring = taps.lastIndex() + 1;
        int64_t layout = 0;
        for (int k = 1; k <= 11; ++k)
            layout += (taps[k] - taps[k - 1] + ring) % ring;
        EXPECT_LT(layout, ring);
        // The gate lasts as long in seconds at every rate (1.08 s).
        EXPECT_NEAR(1.08, static_cast<double>(rig.effect.gateLength()) * 3979.0 / 2520.0 / rate, 0.01);
        const auto [left, right] = rig.run(zorv::test::reverbs::noise(static_cast<size_t>(ring / 4)), 512);
        for (int k = 0; k <= 11; ++k)
            ASSERT_TRUE(taps[k] >= 0 && taps[k] <= taps.lastIndex()) << k;
        for (const float v : left)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(NonLinearReverb, GatedBurstStopsAfterTheGateTime) {
    Rig rig(44100.0f, {{NonLinearReverb::kRevTime, 0.5f}, {NonLinearReverb::kMix, 1.0f}});
    const auto [left, right] = rig.run(zorv::test::reverbs::impulse(44100));
    const size_t start = zorv::test::reverbs::firstAbove(left, 1e-6f);
    ASSERT_LT(start, left.size());
    const size_t stop = static_cast<size_t>(0.355 * 44100);
    const double burst = zorv::test::reverbs::meanSquare(left, start, start + 7560);
    double loudest = 0.0;
    for (size_t from = stop; from + 441 <= left.size(); from += 441)
        loudest = std::max(loudest, zorv::test::reverbs::meanSquare(left, from, from + 441));
    EXPECT_GT(burst, 0.0);
    EXPECT_LT(10.0 * std::log10(loudest / burst), -45.0);
}

TEST(NonLinearReverb, ReverseAtTimeZeroAtLowRatesKeepsEveryTapInsideTheRing) {
    // int(479·e) is 0 at 22.05 kHz and Time 0, so the first two taps coincide; they pass below 0
    // in the same sample and both wrap. Four trips round the ring under AddressSanitizer.
    Rig rig(22050.0f,
            {{NonLinearReverb::kShape, 1.0f}, {NonLinearReverb::kRevTime, 0.0f}, {NonLinearReverb::kMix, 1.0f}});
    const auto& taps = rig.effect.taps();
    ASSERT_EQ(taps[0], taps[1]);
    const int32_t ring = taps.lastIndex() + 1;
    const std::vector<float> in = zorv::test::reverbs::noise(static_cast<size_t>(ring));
    for (int trip = 0; trip < 4; ++trip) {
        const auto [left, right] = rig.run(in, 256);
        for (int k = 0; k < 18; ++k) {
            ASSERT_GE(taps[k], 0);
            ASSERT_LE(taps[k], taps.lastIndex());
        }
        for (const float v : left)
            ASSERT_TRUE(std::isfinite(v));
    }
}

} // namespace
} // namespace ZORV_TEST_FILE

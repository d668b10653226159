#include "dsp/effects/reverbs/DiffusionChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/effects/reverbs/DescendingTaps.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {
namespace {

using namespace Vantor::Q6Z;

DiffusionChain chainAt(float rate, float seconds, float spread) {
    DiffusionChain chain;
    chain.setSampleRate(rate);
    chain.setTapSpacing(seconds, spread);
    chain.setTapLevels(0.7f, 0.3f);
    return chain;
}

TEST(DiffusionChain, SectionDelaysFormAProgressionThatSumsToTheSpacing) {
    DiffusionChain chain = chainAt(44100.0f, 0.1f, 0.5f);
    const int32_t w = chain.writePosition();
    EXPECT_EQ(88200, chain.maximumIndex());
    const float q = std::pow(0.5f, 0.0769230798f);
    EXPECT_EQ(w + 4410, chain.readPosition(9)); // the last section reads at T: the delays sum to T
    float offset = 4410.0f;
    for (int section = 9; section >= 0; --section) {
        EXPECT_EQ(w + static_cast<int32_t>(offset), chain.readPosition(section)) << section;
        offset *= q;
    }
    for (int k = 0; k < DiffusionChain::kSections; ++k)
        EXPECT_NEAR(0.7f - 0.04f * static_cast<float>(k), chain.sectionGain(k), 1e-6f) << k;
}

TEST(DiffusionChain, SpreadOnePutsEveryReadAtTheSpacing) {
    DiffusionChain chain = chainAt(44100.0f, 0.05f, 1.0f);
    for (int section = 0; section < DiffusionChain::kSections; ++section)
        EXPECT_EQ(chain.writePosition() + 2205, chain.readPosition(section)) << section;
}

TEST(DiffusionChain, EqualPositionsAllWrapInTheSampleTheyPassBelowZero) {
    // Spread 1 makes nine reads equal; they reach −1 together. Four trips round the ring: every
    // position stays inside it (AddressSanitizer watches the buffer).
    DiffusionChain chain = chainAt(8000.0f, 0.25f, 1.0f);
    const int32_t last = chain.maximumIndex();
    float out = 0.0f, tap = 0.0f;
    double energy = 0.0;
    for (int32_t i = 0; i < 4 * (last + 1); ++i) {
        chain.process(i < 100 ? 0.5f : 0.0f, &out, &tap);
        energy += static_cast<double>(out) * out;
        ASSERT_GE(chain.writePosition(), 0) << i;
        for (int s = 0; s < DiffusionChain::kSections; ++s) {
            ASSERT_GE(chain.readPosition(s), 0) << i;
            ASSERT_LE(chain.readPosition(s), last) << i;
        }
    }
    EXPECT_TRUE(std::isfinite(energy));
}

TEST(DiffusionChain, ASmallerRateNeverLeavesAReadPastTheBuffer) {
    DiffusionChain chain = chainAt(48000.0f, 1.9f, 0.4f);
    chain.setSampleRate(8000.0f); // the reads are laid out again only by setTapSpacing
    float out = 0.0f, tap = 0.0f;
    for (int i = 0; i < 20000; ++i) {
        chain.process(0.1f, &out, &tap);
        for (int s = 0; s < DiffusionChain::kSections; ++s)
            ASSERT_LE(chain.readPosition(s), chain.maximumIndex()) << i;
    }
    EXPECT_TRUE(std::isfinite(out));
}

// A spacing longer than the two-second buffer (a long chain distance at the largest room scale)
// or a spread above 1 keeps every read within one ring of the write position.
TEST(DiffusionChain, SpacingsPastTheBufferAreClampedToIt) {
    const struct { float seconds, spread; } cases[] = {{4.8f, 0.4f}, {1.5f, 3.0f}, {-1.0f, 0.4f}, {NAN, NAN}};
    for (const auto& c : cases) {
        DiffusionChain chain = chainAt(48000.0f, 0.1f, 0.4f);
        chain.setTapSpacing(c.seconds, c.spread);
        float out = 0.0f, tap = 0.0f;
        for (int i = 0; i < 200000; ++i) {
            chain.process(0.1f, &out, &tap);
            for (int s = 0; s < DiffusionChain::kSections; ++s)
                ASSERT_LE(chain.readPosition(s), chain.maximumIndex()) << c.seconds << " " << i;
        }
        EXPECT_TRUE(std::isfinite(out)) << c.seconds;
    }
}

TEST(DiffusionChain, TapPassesOddSectionsAndInvertsEvenOnesBlendingNeighbours) {
    // Four chains on the same input: the default tap (5 and 6, fraction 0), and taps at 8.5, 8 and
    // 4.5 / 4. Section 9's value is the chain output.
    DiffusionChain a = chainAt(44100.0f, 0.05f, 0.3f), b = a, c = a, d = a, e = a;
    b.setTapPosition(8.5f);
    c.setTapPosition(8.0f);
    d.setTapPosition(4.5f);
    e.setTapPosition(4.0f);
    for (int i = 0; i < 6000; ++i) {
        const float x = i < 50 ? 0.3f * std::sin(0.3f * static_cast<float>(i)) : 0.0f;
        float oa, ta, ob, tb, oc, tc, od, td, oe, te;
        a.process(x, &oa, &ta);
        b.process(x, &ob, &tb);
        c.process(x, &oc, &tc);
        d.process(x, &od, &td);
        e.process(x, &oe, &te);
        ASSERT_NEAR(0.5f * ob + 0.5f * tc, tb, 1e-6f) << i; // +y9 blended with −y8
        ASSERT_NEAR(0.5f * ta + 0.5f * te, td, 1e-6f) << i; // +y5 blended with −y4
    }
}

TEST(DiffusionChain, HighCutAbove20kHzBlendsTheLowPassTowardPassThrough) {
    DiffusionChain chain = chainAt(48000.0f, 0.1f, 0.5f);
    chain.setHighCut(25000.0f);
    SmoothedBiquad at20k;
    at20k.setFirstOrderLowPass(true, 20000.0f, 48000.0f);
    const auto& plain = at20k.targetCoefficients();
    const auto& blended = chain.lowPass().targetCoefficients();
    EXPECT_NEAR(0.5f * plain[0] + 0.5f, blended[0], 1e-6f);
    EXPECT_NEAR(0.5f * plain[1] + 0.5f, blended[1], 1e-6f);
    EXPECT_NEAR(0.5f * plain[3] + 0.5f, blended[3], 1e-6f);
    chain.setHighCut(30000.0f);
    EXPECT_NEAR(1.0f, chain.lowPass().magnitudeAt(0.3f), 1e-5f);
}

TEST(DescendingTaps, EveryTapThatPassesBelowZeroWrapsInTheSameStep) {
    struct Case {
        std::vector<int32_t> positions;
    };
    const Case cases[] = {
        {{0, 0, 0, 5}}, // equal taps at the bottom
        {{3, 3, 3, 3}}, // all equal
        {{2, 9, 0, 0}}, // a layout that came round the ring
        {{0, 5, 9, 0}}, // ... and ended where it began
        {{0, 1, 2, 3}}, // distinct
    };
    for (const Case& c : cases) {
        DescendingTaps taps;
        taps.setLastIndex(9);
        taps.setActiveCount(static_cast<int>(c.positions.size()));
        for (size_t k = 0; k < c.positions.size(); ++k)
            taps[static_cast<int>(k)] = c.positions[k];
        taps.findLowest();
        for (int step = 0; step < 40; ++step) {
            taps.step();
            for (int k = 0; k < taps.activeCount(); ++k) {
                ASSERT_GE(taps[k], 0) << step;
                ASSERT_LE(taps[k], 9) << step;
            }
        }
    }
}

} // namespace
} // namespace ZORV_TEST_FILE

/*
 * Checks the ladder filter in two ways: levels, slopes and peaks are measured on generated
 * signals, and other tests compare its samples with a second calculation. A filter is prepared by
 * setMode and then setCutoff, whose cutoff is a fraction of the sample rate, and is then fed one
 * sample at a time through process. The stages remember earlier samples, so a test waits for them
 * to settle, starts from a new filter, or copies a filter before its first sample to get two equal
 * starting points.
 */
#include "dsp/parts/common/LadderFilter.h"

#include "tests/support/HannBinMagnitude.h"
#include "tests/support/TestFileNamespace.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::LadderFilter;

constexpr double kLadderRate = 44100.0;

// setMode picks the gains and clears the stages, so the returned filter starts from silence.
LadderFilter ladderIn(int mode, float cutoff, float resonance) {
    LadderFilter f;
    f.setMode(mode);
    f.setCutoff(cutoff, resonance);
    return f;
}

// Steady-state gain of a sine of `hz` (amplitude 0.01, far below the saturator) in dB.
double ladderGainDb(int mode, float cutoff, double hz) {
    LadderFilter f = ladderIn(mode, cutoff, 0.0f);
    // The first 20000 samples, about 0.45 s, are run but not recorded, which keeps the start-up
    // transient out of the measurement.
    const int settle = 20000;
    const int length = 16384;
    std::vector<float> in, out;
    for (int i = 0; i < settle + length; ++i) {
        const auto x = static_cast<float>(0.01 * std::sin(2.0 * 3.14159265358979 * hz * i / kLadderRate));
        const float y = f.process(x);
        if (i >= settle) {
            in.push_back(x);
            out.push_back(y);
        }
    }
    // Both magnitudes use the same window length and frequency, so the amplitude of 0.01 and the
    // window's own gain cancel in the ratio.
    return 20.0 * std::log10(zorv::test::hannBinMagnitude(out, hz, kLadderRate) /
                             zorv::test::hannBinMagnitude(in, hz, kLadderRate));
}

TEST(LadderFilterKernel, DcThroughLowPassAndHighPass) {
    LadderFilter lp = ladderIn(0, 0.01f, 0.0f);
    float y = 0.0f;
    for (int i = 0; i < 20000; ++i)
        y = lp.process(1.0f);
    // The input gain turns 1.0 into 0.7, the soft curve w - (4/27) * w * w * w makes that 0.6492,
    // and the output gain of 1.6 brings it to 1.0387.
    EXPECT_NEAR(1.6 * 0.7 * (1.0 - (4.0 / 27.0) * 0.49), y, 1e-4);

    LadderFilter hp = ladderIn(4, 0.01f, 0.0f);
    for (int i = 0; i < 20000; ++i)
        y = hp.process(1.0f);
    EXPECT_NEAR(0.0f, y, 1e-4f);
}

TEST(LadderFilterKernel, LowPassSlopesPerOctave) {
    struct Case {
        int mode;
        double dbPerOctave;
    };
    const Case cases[] = {{0, 24.0}, {1, 18.0}, {2, 12.0}, {3, 6.0}};
    // With the corner at 100 Hz, 800 and 1600 Hz lie three and four octaves above it. One ideal
    // pole already falls by 5.97 dB in that octave, so four give about 23.9, well inside the 1.5
    // dB margin.
    const float cutoff = static_cast<float>(100.0 / kLadderRate);
    for (const Case& c : cases) {
        // Subtracting two gains of the same mode drops its constant output level and leaves only
        // the slope.
        const double slope = ladderGainDb(c.mode, cutoff, 800.0) - ladderGainDb(c.mode, cutoff, 1600.0);
        EXPECT_NEAR(c.dbPerOctave, slope, 1.5) << "mode " << c.mode;
    }
}

TEST(LadderFilterKernel, BandPassesPeakNearTheCutoff) {
    const double cutoffHz = 1000.0;
    for (int mode : {6, 7}) {
        double bestHz = 0.0, best = -1e9;
        for (double hz = 125.0; hz <= 8000.0; hz *= std::pow(2.0, 0.25)) {
            const double g = ladderGainDb(mode, static_cast<float>(cutoffHz / kLadderRate), hz);
            if (g > best) {
                best = g;
                bestHz = hz;
            }
        }
        // The search moves in quarter octaves, so 0.51 accepts a peak up to two steps away from
        // the cutoff.
        EXPECT_NEAR(0.0, std::log2(bestHz / cutoffHz), 0.51) << "mode " << mode;
        // The two ends are measured again on their own, since repeated rounding of hz can carry
        // the loop's last point just past 8000.
        EXPECT_LT(ladderGainDb(mode, static_cast<float>(cutoffHz / kLadderRate), 125.0), best - 12.0);
        EXPECT_LT(ladderGainDb(mode, static_cast<float>(cutoffHz / kLadderRate), 8000.0), best - 12.0);
    }
}

TEST(LadderFilterKernel, SaturatorClipsAtTheModesLevel) {
    // Low-passes at DC: the settled output is the saturated input times the output gain.
    struct Case {
        int mode;
        float input;
        float settled;
    };
    // A clipped 1.5 becomes 1.5 * (1 - (4/27) * 2.25) = 1.0 on the soft curve, hence 1.6 in mode
    // 0. Mode 3 has no curve and keeps the 1.5, which gives about 1.371.
    const Case lowPasses[] = {
        {0, 100.0f, 1.6f * 1.0f},            // clipped to 1.5, soft curve gives 1.0
        {0, -100.0f, -1.6f},                 //
        {3, 100.0f, 0.914285779f * 1.5f},    // LP6: clip only
        {2, 1.0f, 1.08571434f * 0.6492148f}, // inside the range: only the soft curve
    };
    for (const Case& c : lowPasses) {
        LadderFilter f = ladderIn(c.mode, 0.01f, 0.0f);
        float y = 0.0f;
        for (int i = 0; i < 20000; ++i)
            y = f.process(c.input);
        EXPECT_NEAR(c.settled, y, 1e-3f) << "mode " << c.mode << " input " << c.input;
    }
    // High- and band-passes clip the scaled input at ±3 and do not bend it: the first sample of
    // HP24 at a vanishing cutoff is the clipped input times the output gain.
    const float inputs[] = {5.0f, 20.0f, -20.0f};
    // The input gain of this mode is 0.3: 5 becomes 1.5 and passes unchanged, 20 becomes 6 and is
    // cut to 3.
    const float clipped[] = {1.5f, 3.0f, -3.0f};
    for (int i = 0; i < 3; ++i) {
        // Each input needs a new filter, because only the first sample meets empty stages.
        LadderFilter f = ladderIn(4, 1e-7f, 0.0f);
        EXPECT_NEAR(clipped[i] * 2.13333344f, f.process(inputs[i]), 1e-3f);
    }
}

TEST(LadderFilterKernel, ModeOutsideTheTableKeepsTheGains) {
    LadderFilter f;
    f.setMode(4);
    f.stage[0] = 0.5f;
    // For a number without a table entry, mode still stores it as given and the stages are
    // cleared, but the gains stay those of mode 4 set above.
    for (int bad : {8, -1, 1000}) {
        f.setMode(bad);
        EXPECT_EQ(bad, f.mode);
        EXPECT_FLOAT_EQ(0.3f, f.inputGain);
        EXPECT_FLOAT_EQ(2.13333344f, f.outputGain);
        EXPECT_FLOAT_EQ(3.0f, f.saturationLevel);
        EXPECT_FALSE(f.softClip);
        EXPECT_EQ(0.0f, f.stage[0]);
        EXPECT_TRUE(f.fresh);
    }
}

TEST(LadderFilterKernel, SetCoefficientsMatchesSetCutoff) {
    LadderFilter a = ladderIn(0, 0.03f, 0.6f);
    LadderFilter b;
    b.setMode(0);
    // For a cutoff of 0.03, g is about 0.0945 and K about 0.0864; the resonance of 0.6 gives a
    // feedback k of 2.46.
    const float g = std::tan(3.14159265f * 0.03f);
    const float K = g / (1.0f + g);
    const float k = 4.1f * 0.6f;
    // Each tap is the share of one stage's memory in the fourth stage's output: the memory enters
    // as 1 / (1 + g) and is scaled by K for each later stage, so the first stage carries K three
    // times.
    const float taps[4] = {K * K * K / (1.0f + g), K * K / (1.0f + g), K / (1.0f + g), 1.0f / (1.0f + g)};
    // The third argument solves the feedback loop within the same sample: the input reaches the
    // fourth stage scaled by K to the fourth power, so the loop divides by 1 + k times that.
    b.setCoefficients(K, k, 1.0f / (1.0f + k * K * K * K * K), taps, 1.0f + k * 0.7f);
    for (int i = 0; i < 200; ++i) {
        const float x = i == 0 ? 1.0f : 0.0f;
        ASSERT_NEAR(a.process(x), b.process(x), 1e-5f) << i;
    }
}

TEST(LadderFilterKernel, FullResonanceRingsNearTheCutoffAndStaysBounded) {
    const double cutoffHz = 441.0;
    LadderFilter f = ladderIn(0, static_cast<float>(cutoffHz / kLadderRate), 1.0f);
    std::vector<float> out;
    // Ten samples of 0.5 excite the filter and silence follows, so whatever is heard later comes
    // from the resonance alone.
    for (int i = 0; i < 44100; ++i)
        out.push_back(f.process(i < 10 ? 0.5f : 0.0f));
    int crossings = 0;
    float peak = 0.0f;
    for (size_t i = 22050; i < out.size(); ++i) {
        crossings += (out[i - 1] < 0.0f) != (out[i] < 0.0f) ? 1 : 0;
        peak = std::max(peak, std::fabs(out[i]));
    }
    EXPECT_GT(peak, 0.01f); // still ringing after half a second
    EXPECT_LT(peak, 10.0f);
    // One cycle crosses zero twice and the counted half lasts 0.5 s, so 441 crossings mean 441 / 2
    // / 0.5 = 441 Hz.
    EXPECT_NEAR(cutoffHz, crossings / 2.0 / 0.5, cutoffHz * 0.1);
}

TEST(LadderFilterKernel, FullScaleNoiseAtFullResonanceStaysFinite) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int mode = 0; mode < LadderFilter::kModeCount; ++mode) {
        LadderFilter f = ladderIn(mode, 0.49f, 1.0f);
        float peak = 0.0f;
        for (int i = 0; i < 441000; ++i) {
            // The coefficients are set anew every 64 samples, but the cutoff jumps between its two
            // extremes only every 2048, so both repeated and abrupt changes meet stages that still
            // hold energy.
            if (i % 64 == 0)
                f.setCutoff(i % 4096 < 2048 ? 0.49f : 0.0005f, 1.0f);
            const float y = f.process(noise(random));
            peak = std::max(peak, std::fabs(y));
        }
        EXPECT_TRUE(std::isfinite(peak)) << "mode " << mode;
        EXPECT_LT(peak, 100.0f) << "mode " << mode;
    }
}

// The stereo pair gives the very samples of two filters run one by one, in every mode, with the
// saturator driven hard and different signals on the two sides.
TEST(LadderFilterKernel, PairMatchesTwoSingleFiltersInEveryMode) {
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> loud(-3.0f, 3.0f);
    for (int mode = 0; mode < LadderFilter::kModeCount; ++mode) {
        LadderFilter left = ladderIn(mode, 0.05f, 0.9f), right = ladderIn(mode, 0.05f, 0.9f);
        // The copies are taken before the first sample, so the pair and the single filters share
        // coefficients and empty stages.
        LadderFilter pairLeft = left, pairRight = right;
        for (int i = 0; i < 2000; ++i) {
            const float xl = loud(generator), xr = i % 3 == 0 ? 0.0f : loud(generator);
            float yl = 0.0f, yr = 0.0f;
            LadderFilter::processPair(pairLeft, pairRight, xl, xr, yl, yr);
            ASSERT_EQ(left.process(xl), yl) << "mode " << mode << " sample " << i;
            ASSERT_EQ(right.process(xr), yr) << "mode " << mode << " sample " << i;
            // The feedback sum is compared as well as the output, since a difference there would
            // only be heard in a later sample.
            ASSERT_EQ(right.feedbackSum, pairRight.feedbackSum);
        }
    }
}

// The saturator scales back out by a product: in every mode it gives the samples of the
// division by the scale in (the steps of one sample written out with the division), driven hard
// so the clip and the soft curve are both taken.
TEST(LadderFilterKernel, SaturatorProductGivesTheDivisionsSamples) {
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> loud(-6.0f, 6.0f);
    for (int mode = 0; mode < LadderFilter::kModeCount; ++mode) {
        LadderFilter f = ladderIn(mode, 0.07f, 0.8f);
        LadderFilter reference = f;
        for (int i = 0; i < 2000; ++i) {
            const float x = loud(generator);
            LadderFilter& g = reference;
            // The feedback is taken from the stage memories before this sample changes them, so it
            // must be summed ahead of the loop below.
            const float sum = g.tap[0] * g.stage[0] + g.tap[1] * g.stage[1] + g.tap[2] * g.stage[2] +
                              g.tap[3] * g.stage[3];
            float e = x * g.inputGain - g.k * sum;
            // The clip and the curve work on a fixed range of 1.5. A level of 3 gives r = 0.5, so
            // e = 4 becomes 2, is clipped to 1.5 and returns as 3.
            const float r = 1.5f / g.saturationLevel;
            float w = std::clamp(e * r, -1.5f, 1.5f);
            if (g.softClip)
                w = w * (1.0f - 0.14814815f * w * w);
            // Dividing by r and multiplying by its reciprocal agree to the last bit when r is a
            // power of two, such as 1 or 0.5; another saturation level could break the exact
            // comparison.
            e = w / r;
            const float u0 = g.solveGain * e;
            float input = u0, y[4];
            for (int s = 0; s < 4; ++s) {
                // The step d is added twice, once for the output and once for the memory. With
                // input 1, an empty stage and K = 0.25, the output is 0.25 and the memory 0.5.
                const float d = (input - g.stage[s]) * g.K;
                y[s] = g.stage[s] + d;
                g.stage[s] = y[s] + d;
                input = y[s];
            }
            // The comparison is exact, so the order of these sums and products matters: regrouping
            // them can change the last bit.
            const float expected =
                (g.mix[0] * u0 + g.mix[1] * y[0] + g.mix[2] * y[1] + g.mix[3] * y[2] + g.mix[4] * y[3]) *
                g.compensation * g.outputGain;
            ASSERT_EQ(expected, f.process(x)) << "mode " << mode << " sample " << i;
        }
    }
}

} // namespace ZORV_TEST_FILE

// The crossover kernels: the two-band stage's coefficients (quarter rate, 0 Hz, clamping) and
// its sum 6 dB down at the crossover; the three-band splitter's bands summing to a flat
// magnitude.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dsp/core/kernels/CrossoverStage.h"
#include "dsp/core/kernels/ThreeBandSplitter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Halvern::Dsp::CrossoverStage;
using Halvern::Dsp::ThreeBandSplitter;

constexpr double kPi = 3.141592653589793;

// |H| of an impulse response at a normalised frequency, in dB.
double magnitudeDb(const std::vector<float>& response, double frequency) {
    // A Fourier sum at a single frequency, in cycles per sample. It sees only the samples in the
    // vector, so callers must record until the tail has died away.
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < response.size(); ++n)
        sum += static_cast<double>(response[n]) * std::polar(1.0, -2.0 * kPi * frequency * static_cast<double>(n));
    return 20.0 * std::log10(std::abs(sum));
}

TEST(CrossoverStage, CoefficientsAtAQuarterOfTheRateAtZeroAndAboveTheLimit) {
    for (int64_t precision : {0, 1, 2}) {
        // The value is pi / 4 at a quarter of the rate. This and the exact 1 expected at 0 further
        // down both fit x / tan x with x = pi * frequency, whose limit at 0 is 1.
        EXPECT_NEAR(CrossoverStage::warp(0.25f, precision), 0.7854f, 2e-4f) << precision;
        CrossoverStage stage;
        stage.setCutoff(11025.0f, 44100.0f, precision);
        EXPECT_NEAR(stage.getLowPass().b0, 0.25f, 2e-4f) << precision;
    }
    EXPECT_FLOAT_EQ(CrossoverStage::warp(0.25f, 2), static_cast<float>(kPi / 4.0));
    EXPECT_EQ(CrossoverStage::warp(0.0f, 2), 1.0f);

    // At 0 Hz the low-pass is silent. The high-pass numerator 1, -2, 1 equals its denominator 1,
    // -2, 1, so the two cancel and the input passes unchanged.
    CrossoverStage stage;
    stage.setCutoff(0.0f, 44100.0f, 2);
    const auto& lp = stage.getLowPass();
    const auto& hp = stage.getHighPass();
    EXPECT_EQ(lp.b0, 0.0f);
    EXPECT_EQ(lp.b1, 0.0f);
    EXPECT_EQ(lp.b2, 0.0f);
    EXPECT_EQ(hp.b0, 1.0f);
    EXPECT_EQ(hp.b1, -2.0f);
    EXPECT_EQ(hp.b2, 1.0f);
    EXPECT_EQ(hp.a1, -2.0f);
    EXPECT_EQ(hp.a2, 1.0f);

    // The cutoff is held between 0 and 0.499 of the rate: 30000 Hz becomes 22005.9 Hz, and a
    // negative value becomes 0.
    stage.setCutoff(30000.0f, 44100.0f, 0);
    EXPECT_FLOAT_EQ(stage.getCutoff(), 0.499f * 44100.0f);
    stage.setCutoff(-5.0f, 44100.0f, 0);
    EXPECT_EQ(stage.getCutoff(), 0.0f);
}

TEST(CrossoverStage, QuarterRateLowPassGainPerPrecision) {
    // Indexed by precision. Precision 0 lands 9e-7 below 0.25, and the tolerance of 2e-7 is tight
    // enough to tell the two apart.
    const float expected[] = {0.2499991f, 0.25f, 0.25f};
    for (int64_t precision : {0, 1, 2}) {
        CrossoverStage stage;
        stage.setCutoff(11025.0f, 44100.0f, precision);
        EXPECT_NEAR(stage.getLowPass().b0, expected[precision], 2e-7f) << precision;
    }
}

// A direct-form-I section in plain scalar floats, as reference for one lane.
struct ScalarSection {
    CrossoverStage::Coefficients k;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    float process(float x) {
        // The lane test compares with EXPECT_EQ, so the order of these terms matters: regrouping
        // them can change the float rounding.
        const float y = k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;
        // The older sample must be moved before the newer one is overwritten, or both delays would
        // hold the current input.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

TEST(CrossoverStage, EachLaneEqualsAScalarStage) {
    CrossoverStage stage;
    stage.setCutoff(440.0f, 48000.0f, 1);
    // Each band runs two sections in series per channel, and each section needs its own state.
    ScalarSection lp1[2], hp1[2], lp2[2], hp2[2];
    for (int c = 0; c < 2; ++c) {
        lp1[c].k = lp2[c].k = stage.getLowPass();
        hp1[c].k = hp2[c].k = stage.getHighPass();
    }
    for (int n = 0; n < 256; ++n) {
        // The lanes get unrelated signals, so swapped lanes or leakage between them would show up
        // as a mismatch.
        const float in[2] = {std::sin(0.1f * static_cast<float>(n)), n % 7 == 0 ? 0.9f : -0.1f};
        float low[2], high[2];
        stage.process(in[0], in[1], low, high);
        for (int c = 0; c < 2; ++c) {
            // Each process call advances a section's state, so each one must run exactly once per
            // sample.
            EXPECT_EQ(low[c], lp2[c].process(lp1[c].process(in[c]))) << n << " " << c;
            EXPECT_EQ(high[c], hp2[c].process(hp1[c].process(in[c]))) << n << " " << c;
        }
    }
}

// Each of the two sections in a band is 6.02 dB down at the crossover, which gives a gain of 0.25,
// or -12.04 dB. The bands are in phase there, so they add to 0.5, or -6.02 dB.
TEST(CrossoverStage, BandsAre12DbDownAtTheCrossoverAndTheirSum6Db) {
    CrossoverStage stage;
    stage.setCutoff(1000.0f, 48000.0f, 2);
    std::vector<float> low(8192), high(8192), sum(8192);
    for (size_t n = 0; n < low.size(); ++n) {
        float l[2], h[2];
        stage.process(n == 0 ? 1.0f : 0.0f, n == 0 ? -1.0f : 0.0f, l, h);
        low[n] = l[0];
        high[n] = h[0];
        sum[n] = l[0] + h[0];
        EXPECT_FLOAT_EQ(l[1], -l[0]);  // the right lane is the left one's mirror
    }
    const double f = 1000.0 / 48000.0;
    EXPECT_NEAR(magnitudeDb(low, f), -12.04, 0.05);
    EXPECT_NEAR(magnitudeDb(high, f), -12.04, 0.05);
    EXPECT_NEAR(magnitudeDb(sum, f), -6.02, 0.05);
    EXPECT_NEAR(magnitudeDb(low, 20.0 / 48000.0), 0.0, 0.01);
    // Silence after a reset must give exact zeros, with nothing left of the impulse.
    stage.reset();
    float l[2], h[2];
    stage.process(0.0f, 0.0f, l, h);
    EXPECT_EQ(l[0], 0.0f);
    EXPECT_EQ(h[0], 0.0f);
}

TEST(ThreeBandSplitter, BandsSumToAFlatMagnitude) {
    for (bool approximate : {false, true}) {
        ThreeBandSplitter splitter;
        // The crossovers are passed as fractions of the sample rate, unlike
        // CrossoverStage::setCutoff, which takes Hz and the rate.
        splitter.setLowCrossover(100.0f / 44100.0f, approximate);
        splitter.setHighCrossover(2500.0f / 44100.0f, approximate);
        // Longer than in the two-band test because a 100 Hz crossover rings for longer; 16384
        // samples are about 0.37 s at 44.1 kHz.
        std::vector<float> low(16384), mid(16384), high(16384), sum(16384);
        for (size_t n = 0; n < sum.size(); ++n) {
            const auto bands = splitter.processSample(n == 0 ? 1.0f : 0.0f, 0);
            low[n] = bands.low;
            mid[n] = bands.mid;
            high[n] = bands.high;
            // Only the magnitude of this sum is flat. Its phase may turn, so it is judged by
            // magnitudeDb and not compared with the impulse.
            sum[n] = bands.low + bands.mid + bands.high;
        }
        for (double hz : {20.0, 100.0, 700.0, 2500.0, 10000.0, 20000.0})
            EXPECT_NEAR(magnitudeDb(sum, hz / 44100.0), 0.0, 0.02) << hz << " " << approximate;
        // A flat sum alone would also pass if one band carried the whole signal, so these checks
        // make sure the bands really separate.
        EXPECT_LT(magnitudeDb(low, 10000.0 / 44100.0), -40.0);
        EXPECT_LT(magnitudeDb(high, 100.0 / 44100.0), -40.0);
        // 500 Hz is the geometric middle of 100 and 2500 Hz, where the mid band is least affected
        // by either crossover.
        EXPECT_NEAR(magnitudeDb(mid, 500.0 / 44100.0), 0.0, 0.5);
    }
}

} // namespace

} // namespace ZORV_TEST_FILE

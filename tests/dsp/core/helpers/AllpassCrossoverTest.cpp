/*
 * Checks a two-band crossover by its coefficients and by measured band levels. The measurement
 * feeds a sine through a fresh crossover, drops the settling part, and compares the energy of each
 * band and of their sum with the input's.
 */
#include "dsp/core/helpers/AllpassCrossover.h"

#include <cmath>
#include <gtest/gtest.h>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {
struct Gains {
    double low;
    double high;
    double sum;
};

// Band gains in dB for a sine of `frequency` through a crossover at x.
Gains measure(double x, double frequency, double rate) {
    AllpassCrossover crossover;
    crossover.setFrequency(x);
    const double w = 2.0 * M_PI * frequency / rate;
    const int settle = 20000;
    const int count = 20000;
    double low2 = 0, high2 = 0, sum2 = 0, in2 = 0;
    for (int n = 0; n < settle + count; ++n) {
        const double u = std::sin(w * n);
        double low = 0, high = 0;
        crossover.process(static_cast<float>(u), low, high);
        if (n < settle)
            continue;
        // Only settled frames count. The bands are added before squaring, so their relative phase
        // shows in the sum.
        low2 += low * low;
        high2 += high * high;
        sum2 += (low + high) * (low + high);
        in2 += u * u;
    }
    // The tiny offset keeps the logarithm finite for a silent band, which reads about -300 dB.
    auto dB = [in2](double energy) { return 10.0 * std::log10(energy / in2 + 1e-30); };
    return {dB(low2), dB(high2), dB(sum2)};
}
} // namespace

TEST(AllpassCrossoverTest, CoefficientsAtTheEnds) {
    AllpassCrossover crossover;
    // At 0.5 the warp is zero, which leaves just the second coefficient of each branch.
    crossover.setFrequency(0.5);
    EXPECT_NEAR(0.0, crossover.warp(), 1e-7);
    EXPECT_NEAR(0.0, crossover.branchA1(), 1e-7);
    EXPECT_NEAR(0.0, crossover.branchB1(), 1e-7);
    EXPECT_NEAR(-0.1489, crossover.branchA2(), 1e-7);
    EXPECT_NEAR(-0.6017, crossover.branchB2(), 1e-7);
    AllpassCrossover low, floor;
    low.setFrequency(0.0);
    floor.setFrequency(static_cast<double>(0.0004f)); // the single-precision floor
    EXPECT_DOUBLE_EQ(floor.warp(), low.warp());
    AllpassCrossover top;
    top.setFrequency(1.0);
    // This angle is about 0.999 of π/2, so the expected warp is about -0.9969; π/2 itself would
    // give -1.
    const double theta = 1.5692255943591604;
    EXPECT_NEAR((std::cos(theta) - std::sin(theta)) / (std::cos(theta) + std::sin(theta)), top.warp(), 1e-9);
}

TEST(AllpassCrossoverTest, BandsAreComplementary) {
    const double rate = 44100.0;
    for (const double crossoverHz : {1000.0, 3000.0}) {
        // The control is the frequency as a fraction of half the sample rate: 1000 Hz gives about
        // 0.045.
        const double x = 2.0 * crossoverHz / rate;
        const Gains at = measure(x, crossoverHz, rate);
        // Each band carries half the power at the crossover: 10 log10(0.5) is -3.01 dB.
        EXPECT_NEAR(-3.01, at.low, 0.05) << crossoverHz;
        EXPECT_NEAR(-3.01, at.high, 0.05) << crossoverHz;
        EXPECT_LE(measure(x, crossoverHz * 2.0, rate).low, -46.0) << crossoverHz;
        EXPECT_LE(measure(x, crossoverHz / 2.0, rate).high, -46.0) << crossoverHz;
        for (const double f : {20.0, 200.0, 2000.0, 20000.0})
            EXPECT_NEAR(0.0, measure(x, f, rate).sum, 0.01) << f;
    }
}

} // namespace ZORV_TEST_FILE

/*
 * Covers a record that halves the sample rate by taking two inputs for each output. Its
 * initialisation has to clear the filter memory and set the coefficients while leaving the outputs
 * alone. The frequency response is rebuilt at the input rate from two impulse runs, then checked
 * in the passband, at the crossover and in the stopband.
 */
#include "dsp/core/helpers/ToneCoefficients.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tests/dsp/core/MeasuredResponse.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::decibels;

TEST(ToneCoefficientsTest, InitKeepsTheOutputs) {
    ToneCoefficients record;
    record.outputA = 3.0f;
    record.outputB = 4.0f;
    // Nonzero values everywhere make sure that the zeros found afterwards come from init.
    record.stateA1 = record.stateA2 = record.stateB1 = record.stateB2 = record.delayedInput = 9.0f;
    record.coefficientA = record.coefficientB = 0.0f;
    ToneCoefficients::init(record);
    EXPECT_EQ(3.0f, record.outputA);
    EXPECT_EQ(4.0f, record.outputB);
    EXPECT_EQ(0.155f, record.coefficientA);
    EXPECT_EQ(0.6092f, record.coefficientB);
    for (const float s : {record.stateA1, record.stateA2, record.stateB1, record.stateB2, record.delayedInput})
        EXPECT_EQ(0.0f, s);
}

// The filter at the doubled rate, from the decimated outputs: an impulse as the second input of a
// pair gives the even taps, as the first input the odd taps.
TEST(ToneCoefficientsTest, HalfBandResponse) {
    const size_t pairs = 2048;
    std::vector<double> h(2 * pairs);
    for (const int phase : {0, 1}) {
        // Each phase needs a new record, or the tail of the first impulse would leak into the
        // second run.
        ToneCoefficients record;
        ToneCoefficients::init(record);
        for (size_t m = 0; m < pairs; ++m) {
            const bool first = m == 0;
            const float y = record.decimate(first && phase == 1 ? 1.0f : 0.0f, first && phase == 0 ? 1.0f : 0.0f);
            h[2 * m + static_cast<size_t>(phase)] = y;
        }
    }
    const auto gainAt = [&](double fraction) { return decibels(std::abs(zorv::test::responseAt(h, 2.0 * M_PI * fraction))); };
    // The passband gain is 2, about 6.02 dB, so all limits are taken relative to that.
    const double two = decibels(2.0);
    for (double f = 0.0; f <= 0.17; f += 0.01)
        EXPECT_NEAR(two, gainAt(f), 0.01) << f;
    // A quarter of the input rate is the middle of the half-band filter, where the power is
    // halved: 10 log10(2) = 3.0103 dB.
    EXPECT_NEAR(two - 3.0103, gainAt(0.25), 0.01);
    for (double f = 0.34; f <= 0.5; f += 0.01)
        EXPECT_LE(gainAt(f), two - 38.0) << f;
}

} // namespace ZORV_TEST_FILE

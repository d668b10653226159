// The band-limited oscillators' constant tables, by their properties: the impulse's peak, ends,
// symmetry, first zeros and tap sums at every position (and a position of exactly 1 staying in
// the table), the polynomial sine's zeros and extremes, the Hann window and the exponential.
#include "dsp/core/base/BandLimitedImpulseTables.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TEST(BandLimitedImpulseTable, PeakEndsSymmetryAndFirstZeros) {
    const float* T = bandLimitedImpulseTable();
    EXPECT_FLOAT_EQ(T[511], 0.9081349f);
    EXPECT_FLOAT_EQ(T[512], 0.9081349f);
    EXPECT_EQ(T[0], 0.0f);
    EXPECT_EQ(T[1023], 0.0f);
    EXPECT_EQ(T[1024], 0.0f); // the guard
    for (int m = 0; m < 1024; ++m) {
        ASSERT_NEAR(T[m], T[1023 - m], 1e-6f) << m;
        ASSERT_LE(T[m], 0.9081349f) << m;
    }
    int zero = 512;
    while (T[zero] > 0.0f)
        ++zero;
    EXPECT_NEAR(zero - 511.5, 71.0, 3.0); // about 1.1 samples from the centre
}

TEST(BandLimitedImpulseTable, EveryPositionsSixteenTapsSumAsOneStep) {
    const float* T = bandLimitedImpulseTable();
    for (int i = 0; i <= 64; ++i) {
        double sum = 0.0;
        int peakTap = 0;
        for (int k = 0; k < 16; ++k) {
            sum += T[i + 64 * k];
            if (T[i + 64 * k] > T[i + 64 * peakTap])
                peakTap = k;
        }
        EXPECT_NEAR(sum, 0.97512, 1e-4) << "position " << i;
        if (i == 0) {
            EXPECT_EQ(peakTap, 8);
        }
        if (i == 64) {
            EXPECT_EQ(peakTap, 7);
        }
    }
}

TEST(BandLimitedImpulseTable, AddingAtPositionOneStaysInTheTableAndMatchesJustBelow) {
    float atOne[16] = {};
    float below[16] = {};
    const float addedAtOne = addBandLimitedImpulse(atOne, 5, 1.0f, 2.0f);
    addBandLimitedImpulse(below, 5, 0.99999f, 2.0f);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(atOne[k], below[k], 1e-4f) << k;
    EXPECT_NEAR(addedAtOne, 2.0f * 0.97512f, 1e-3f);
    float clamped[16] = {};
    addBandLimitedImpulse(clamped, 0, 7.0f, 1.0f);
    addBandLimitedImpulse(clamped, 0, std::nanf(""), 1.0f);
    for (float v : clamped)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(BandLimitedImpulseTable, SineWindowAndExponentialTables) {
    const float* sine = polynomialSineTable();
    EXPECT_NEAR(sine[0], 0.0f, 1e-6f);
    EXPECT_NEAR(sine[5000], 0.0f, 1e-6f);
    EXPECT_NEAR(sine[2500], -1.0f, 1e-3f);
    EXPECT_NEAR(sine[7500], 1.0f, 1e-3f);
    const float* hann = hannWindowTable();
    EXPECT_EQ(hann[0], 0.0f);
    EXPECT_FLOAT_EQ(hann[512], 1.0f);
    EXPECT_NEAR(hann[256], 0.5f, 1e-6f);
    const float* ex = exponentialTable();
    EXPECT_FLOAT_EQ(ex[0], 1.0f / 1024.0f);
    EXPECT_FLOAT_EQ(ex[16384], 1.0f);
    EXPECT_FLOAT_EQ(ex[32768], 1024.0f);
}

} // namespace ZORV_TEST_FILE

/*
 * Compares a two-channel second-order filter stage sample by sample with a reference recursion,
 * then checks that reset clears its history.
 */
#include "dsp/core/helpers/DjFilterStage.h"

#include <cmath>
#include <gtest/gtest.h>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// Against a direct form I in double precision, with the two channels interleaved.
TEST(DjFilterStageTest, MatchesADirectFormOneReference) {
    DjFilterStage stage;
    stage.a0 = 0.2f;
    stage.a1 = 0.35f;
    stage.a2 = -0.1f;
    stage.b1 = 1.2f;
    stage.b2 = -0.5f;
    // The feedback terms are added, not subtracted, so b2 must be negative here; the poles then
    // have radius sqrt(0.5), about 0.71.
    double x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    for (int n = 0; n < 500; ++n) {
        for (int ch = 0; ch < 2; ++ch) {
            // The channels get different signals, so any state shared between them would show.
            const float x = ch == 0 ? std::sin(0.07f * static_cast<float>(n)) : (n % 37 == 0 ? 1.0f : 0.0f);
            const double y = 0.2 * x + 0.35 * x1[ch] - 0.1 * x2[ch] + 1.2 * y1[ch] - 0.5 * y2[ch];
            x2[ch] = x1[ch];
            x1[ch] = x;
            y2[ch] = y1[ch];
            y1[ch] = y;
            ASSERT_NEAR(y, stage.processSample(ch, x), 1e-5 * (1.0 + std::fabs(y))) << ch << " " << n;
        }
    }
    stage.reset();
    // With no history left, a unit input returns a0 alone, and the coefficients survive the reset.
    EXPECT_FLOAT_EQ(0.2f, stage.processSample(1, 1.0f));
    EXPECT_EQ(0.0f, stage.processSample(0, 0.0f));
}

} // namespace ZORV_TEST_FILE

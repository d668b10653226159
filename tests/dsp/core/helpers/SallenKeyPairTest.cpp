/*
 * Drives a filter pair sample by sample, first with a sine to compare the value tick returns with
 * the stored high-pass output, then with a constant to check the settled levels. init comes before
 * setParameters, which sets the K checked here.
 */
#include "dsp/core/helpers/SallenKeyPair.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

constexpr float kRate = 44100.0f;

} // namespace

TEST(SallenKeyPairTest, SallenKeyPairNormalisesItsHighPass) {
    SallenKeyPair pair;
    pair.init(kRate);
    EXPECT_EQ(-1.0f, pair.cutoff);
    pair.setParameters(0.02f, 0.0f);
    EXPECT_FLOAT_EQ(0.707f, pair.K);
    for (int i = 0; i < 5000; ++i) {
        const float x = std::sin(0.9f * static_cast<float>(i));
        const float returned = pair.tick(x);
        ASSERT_EQ(pair.outputs[FilterOutputs::kHighPass2], returned);
    }
    // DC: the high-pass dies away and the low-pass passes the level.
    pair.setStates(0.0f);
    // Starting from cleared states, 20000 samples let the step settle within the tolerances.
    for (int i = 0; i < 20000; ++i)
        pair.tick(1.0f);
    EXPECT_NEAR(0.0f, pair.outputs[FilterOutputs::kHighPass2], 1e-4f);
    EXPECT_NEAR(1.0f, pair.outputs[FilterOutputs::kLowPass2], 1e-3f);
}

} // namespace ZORV_TEST_FILE

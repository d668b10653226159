/*
 * Checks a ladder filter with its feedback at zero, first through the spectrum of its impulse
 * response and then by feeding it a constant until the output settles.
 */
#include "dsp/core/helpers/DiodeLadder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tests/dsp/core/MeasuredResponse.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::decibels;

namespace {

constexpr float kRate = 44100.0f;
double omega(double hz) { return zorv::test::radiansPerSample(hz, kRate); }

} // namespace

TEST(DiodeLadderTest, DiodeLadderWithoutFeedback) {
    DiodeLadder ladder;
    ladder.init(kRate);
    ladder.setParameters(500.0f, 1.0f);
    EXPECT_EQ(0.0f, ladder.K);
    EXPECT_EQ(1.0f, ladder.Gamma);
    const auto low = zorv::test::outputImpulseResponse(ladder, FilterOutputs::kLowPass4, 1u << 15);
    EXPECT_NEAR(0.0, decibels(std::abs(zorv::test::responseAt(low, 0.0))), 0.01);
    // Four poles fall 6 dB per octave each, so 24 dB in all. Both probes lie well above the 500 Hz
    // setting, where the slope is close to that limit.
    const double octave = decibels(std::abs(zorv::test::responseAt(low, omega(2000.0)))) -
                          decibels(std::abs(zorv::test::responseAt(low, omega(4000.0))));
    EXPECT_NEAR(24.0, octave, 1.5);
    // DC through the ladder settles at the input.
    ladder.init(kRate);
    ladder.setParameters(500.0f, 1.0f);
    // 20000 samples are about 0.45 s, long enough for the 500 Hz ladder to settle.
    for (int i = 0; i < 20000; ++i)
        ladder.tick(0.25f);
    EXPECT_NEAR(0.25f, ladder.outputs[FilterOutputs::kLowPass4], 1e-5f);
}

} // namespace ZORV_TEST_FILE

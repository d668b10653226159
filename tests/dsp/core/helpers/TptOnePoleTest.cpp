/*
 * Checks a one-pole filter that writes several responses into shared output slots on each tick.
 * Its coefficient is compared with the formula, then the low-pass and all-pass slots are measured
 * by impulse response, and finally a constant input shows where each slot settles.
 */
#include "dsp/core/helpers/TptOnePole.h"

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

TEST(TptOnePoleTest, OnePoleTptAtItsCutoff) {
    OnePoleTpt pole;
    pole.init(kRate);
    pole.setCutoff(1000.0f);
    // For 1000 Hz at this rate g is about 0.07136, which makes G about 0.0666.
    const float g = static_cast<float>(std::tan(M_PI * 1000.0 / kRate));
    EXPECT_FLOAT_EQ(g / (1.0f + g), pole.G);
    const auto low = zorv::test::outputImpulseResponse(pole, FilterOutputs::kLowPass1);
    const auto at = zorv::test::responseAt(low, omega(1000.0));
    // At the cutoff a one-pole low pass passes half the power and lags by 45 degrees; checking
    // both catches a corner that is slightly off.
    EXPECT_NEAR(-3.0103, decibels(std::abs(at)), 0.01);
    EXPECT_NEAR(-45.0, std::arg(at) * 180.0 / M_PI, 0.05);
    // The all-pass keeps the magnitude.
    pole.init(kRate);
    // The init before each measurement starts it from rest, while the cutoff set earlier stays in
    // use.
    const auto all = zorv::test::outputImpulseResponse(pole, FilterOutputs::kAllPass1);
    for (const double hz : {100.0, 1000.0, 10000.0})
        EXPECT_NEAR(0.0, decibels(std::abs(zorv::test::responseAt(all, omega(hz)))), 0.001);
    // DC settles with low = input, high = 0, all-pass = input.
    pole.init(kRate);
    for (int i = 0; i < 2000; ++i)
        pole.tick(0.5f);
    EXPECT_NEAR(0.5f, pole.outputs[FilterOutputs::kLowPass1], 1e-6f);
    EXPECT_NEAR(0.0f, pole.outputs[FilterOutputs::kHighPass1], 1e-6f);
    EXPECT_NEAR(0.5f, pole.outputs[FilterOutputs::kAllPass1], 1e-6f);
    // Slots it does not produce are left alone.
    pole.outputs[FilterOutputs::kLowPass2] = 7.0f;
    pole.tick(0.1f);
    EXPECT_EQ(7.0f, pole.outputs[FilterOutputs::kLowPass2]);
}

} // namespace ZORV_TEST_FILE

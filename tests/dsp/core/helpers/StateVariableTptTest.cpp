/*
 * Measures a two-pole filter through the impulse responses of its individual output slots. A
 * resonance setting of 1 must give the gain of Q at the cutoff and unity far below it, and the
 * band-stop a notch there.
 */
#include "dsp/core/helpers/StateVariableTpt.h"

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

TEST(StateVariableTptTest, StateVariableTptResponses) {
    StateVariableTpt svf;
    svf.init(kRate);
    svf.setParameters(2000.0f, 1.0f);
    EXPECT_FLOAT_EQ(0.707f, svf.Q);
    const auto low = zorv::test::outputImpulseResponse(svf, FilterOutputs::kLowPass2);
    // A second-order low pass has a gain of Q at its cutoff: 0.707 is about -3.01 dB.
    EXPECT_NEAR(20.0 * std::log10(0.707), decibels(std::abs(zorv::test::responseAt(low, omega(2000.0)))), 0.01);
    EXPECT_NEAR(0.0, decibels(std::abs(zorv::test::responseAt(low, omega(20.0)))), 0.01);
    // The band-stop is high + low: a notch at the cutoff.
    svf.init(kRate);
    // Measured after init alone, so the cutoff of 2000 Hz has to survive that call.
    const auto stop = zorv::test::outputImpulseResponse(svf, FilterOutputs::kBandStop2);
    EXPECT_LT(decibels(std::abs(zorv::test::responseAt(stop, omega(2000.0)))), -60.0);
    // Resonance 2: Q 25, no damping term in the loop.
    svf.setParameters(2000.0f, 2.0f);
    EXPECT_NEAR(25.0f, svf.Q, 1e-3f);
    EXPECT_EQ(svf.g, svf.rho);
}

} // namespace ZORV_TEST_FILE

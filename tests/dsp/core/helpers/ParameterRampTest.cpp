#include "dsp/core/helpers/ParameterRamp.h"

#include <cmath>
#include <gtest/gtest.h>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// With the defaults (30 ms at 44100 Hz) a ramp lands exactly on its target after 6091 steps.
TEST(ParameterRampTest, LandsExactlyAfter6091Steps) {
    for (const auto& [from, to] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f}}) {
        ParameterRamp ramp(from);
        EXPECT_FLOAT_EQ(7.558579e-4f, ramp.coefficient());
        ramp.setTarget(to);
        EXPECT_FALSE(ramp.isSettled());
        int steps = 0;
        while (!ramp.isSettled() && steps < 10000) {
            ramp.notify();
            ++steps;
        }
        EXPECT_EQ(6091, steps) << from << " to " << to;
        EXPECT_EQ(to, ramp.value());
        ramp.notify(); // idle
        EXPECT_EQ(to, ramp.value());
    }
}

TEST(ParameterRampTest, TargetsAndCoefficients) {
    ParameterRamp ramp(0.5f);
    ramp.setTarget(0.8f);
    ramp.notify();
    const float moved = ramp.value();
    ramp.setTarget(0.8f); // the same target changes nothing, even while ramping
    EXPECT_FALSE(ramp.isSettled());
    EXPECT_EQ(moved, ramp.value());
    // Within two units in the last place: settles at once, exactly.
    ramp.reset(1.0f);
    ramp.setTarget(std::nextafter(1.0f, 2.0f));
    EXPECT_TRUE(ramp.isSettled());
    EXPECT_EQ(std::nextafter(1.0f, 2.0f), ramp.value());
    // A ramp time or rate of 0 jumps in one step instead of producing NaN.
    ramp.setRampTime(0.0f);
    EXPECT_EQ(1.0f, ramp.coefficient());
    ramp.setTarget(-3.0f);
    ramp.notify();
    EXPECT_EQ(-3.0f, ramp.value());
    ramp.setRampTime(30.0f);
    ramp.setSampleRate(0.0f);
    EXPECT_EQ(1.0f, ramp.coefficient());
    ramp.setSampleRate(48000.0f);
    EXPECT_FLOAT_EQ(1.0f / 1440.0f, ramp.coefficient());
}

} // namespace ZORV_TEST_FILE

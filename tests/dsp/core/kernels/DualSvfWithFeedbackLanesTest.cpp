// The four-lane filter kernel's saturation against the scalar one, bit for bit: around every
// break of the piecewise function, at zeros, infinities, NaNs and subnormals (either sign), and
// over random bit patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dsp/core/kernels/DualSvfWithFeedback.h"
#include "dsp/core/kernels/DualSvfWithFeedbackLanes.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/FloatBits.h"

namespace ZORV_TEST_FILE {

namespace {

using zorv::test::bitsOf;
using zorv::test::floatOfBits;

using Scalar = Halvern::Dsp::DualSvfWithFeedback<float, 1, true>;
using Lanes = Halvern::Dsp::DualSvfWithFeedbackLanes<1, true>;

TEST(DualSvfLanesKernel, SaturationIsTheScalarOneBitForBit) {
    std::vector<float> inputs;
    const float pivots[] = {0.0f, 0.75f, 1.0f, 1.25f, 0.5f, 2.0f, std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (float pivot : pivots)
        for (float sign : {1.0f, -1.0f}) {
            // copysign also gives -0 and a NaN with its sign bit set. The two walkers then step
            // away from the pivot one representable float at a time, covering both sides of each
            // break. Steps past the largest float stay at infinity, and NaN stays NaN.
            float up = std::copysign(pivot, sign), down = up;
            for (int step = 0; step < 16; ++step) {
                inputs.push_back(up);
                inputs.push_back(down);
                up = std::nextafter(up, std::numeric_limits<float>::infinity());
                down = std::nextafter(down, -std::numeric_limits<float>::infinity());
            }
        }
    // The fixed seed makes a failure repeatable. Raw bit patterns reach all exponents, unlike a
    // uniform range of values.
    std::mt19937 random(31);
    for (int i = 0; i < 1 << 16; ++i)
        inputs.push_back(floatOfBits(static_cast<uint32_t>(random())));
    // The loop below reads four inputs at a time, so the count must be a multiple of four whatever
    // the lists above hold.
    while (inputs.size() % 4 != 0)
        inputs.push_back(0.0f);
    for (size_t i = 0; i < inputs.size(); i += 4) {
        // Neighbouring inputs lie on opposite sides of a pivot, so lanes of one vector can need
        // different pieces of the function.
        const Halvern::Dsp::FloatLanes y = {inputs[i], inputs[i + 1], inputs[i + 2], inputs[i + 3]};
        const Halvern::Dsp::FloatLanes r = Lanes::saturateState(y);
        // Bits are compared because NaN never equals itself as a float, while 0 and -0 would
        // compare equal.
        for (int l = 0; l < 4; ++l)
            ASSERT_EQ(bitsOf(r[l]), bitsOf(Scalar::saturateState(y[l]))) << "input bits " << bitsOf(y[l]);
    }
}

} // namespace
} // namespace ZORV_TEST_FILE

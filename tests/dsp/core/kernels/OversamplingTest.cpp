// The oversampling stages with the identity and with counting operations: impulse responses
// (values, symmetry, sums, centre of gravity), the calls per input in time order, the
// decimator's rejection of half its input rate, reset, and the two-lane form against the
// float form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/core/kernels/Oversampling.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/FloatBits.h"

namespace ZORV_TEST_FILE {
namespace {

using namespace Halvern::Dsp;
using zorv::test::bitsOf;

// A generic lambda, so one object serves any sample type. As the operation it changes nothing,
// which leaves the stage's own filters as the whole response.
const auto identity = [](auto x) { return x; };

// One output comes back per input, so index n of the result is the delay in samples at the outer
// rate.
template <typename Stage>
std::vector<float> impulseResponse(int length) {
    Stage stage;
    stage.reset();
    std::vector<float> out;
    for (int n = 0; n < length; ++n)
        out.push_back(stage.process(identity, n == 0 ? 1.0f : 0.0f));
    return out;
}

// Adds in double so that rounding stays far below the 1e-6 tolerance. For an impulse response the
// sum is the gain at zero frequency.
double sum(const std::vector<float>& v) {
    double s = 0.0;
    for (float x : v)
        s += x;
    return s;
}

// First moment over sum, which for an impulse response is the delay at zero frequency in samples.
// Seven values mirrored about index 3 give 3.0. The sum must not be zero.
double centroid(const std::vector<float>& v) {
    double moment = 0.0;
    for (size_t n = 0; n < v.size(); ++n)
        moment += static_cast<double>(n) * v[n];
    return moment / sum(v);
}

// Compared as bit patterns, so a change in the last place of a coefficient fails too.
TEST(Oversampling, DecimatorCoefficientsAreTheHalfBandTaps) {
    EXPECT_EQ(bitsOf(Decimator5<float>::kF), 0x3C551632u);
    EXPECT_EQ(bitsOf(Decimator5<float>::kG), 0xBD82383Bu);
    EXPECT_EQ(bitsOf(Decimator5<float>::kH), 0x3E99E55Du);
}

TEST(Oversampling, ImpulseResponsesOfTheIdentity) {
    struct Case {
        const char* name;
        std::vector<float> response;
        std::vector<double> expected;  // the leading values (the rest mirrors or is listed)
        double tolerance;
        double centre;
    };
    const Case cases[] = {
        {"2x", impulseResponse<Oversample2X<float>>(12),
         {0.0065029, -0.025289, 0.1184971, 0.800578, 0.1184971, -0.025289, 0.0065029}, 5e-7, 3.0},
        {"4x", impulseResponse<Oversample4X<float>>(16),
         {0.000042, 0.000277, 0.010565, -0.048863, 0.537979, 0.537979, -0.048863, 0.010565, 0.000277, 0.000042},
         5e-7, 4.5},
        {"8x", impulseResponse<Oversample8X<float>>(16),
         {0.0000003, 0.0000712, 0.0025831, -0.0023806, 0.0126296, 0.6947554, 0.3295201, -0.0481068, 0.0111153,
          -0.0001900, 0.0000024},
         5e-7, 5.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t n = 0; n < c.response.size(); ++n) {
            // Outputs past the listed values must vanish within the tolerance: the 2x case lists
            // seven of its twelve, so n = 7 to 11 expect 0.
            const double want = n < c.expected.size() ? c.expected[n] : 0.0;
            EXPECT_NEAR(c.response[n], want, c.tolerance) << n;
        }
        EXPECT_NEAR(sum(c.response), 1.0, 1e-6);
        EXPECT_NEAR(centroid(c.response), c.centre, 1e-4);
    }
    // Ten values mirror as 0 with 9 up to 4 with 5, which is why the centre above is 4.5. The 8x
    // response is not symmetric and gets no such check.
    const std::vector<float> four = impulseResponse<Oversample4X<float>>(10);
    for (size_t n = 0; n < 5; ++n)
        EXPECT_FLOAT_EQ(four[n], four[9 - n]) << n;
    const std::vector<float> none = impulseResponse<OversampleNone<float>>(3);
    EXPECT_EQ(none, (std::vector<float>{1.0f, 0.0f, 0.0f}));
}

TEST(Oversampling, ConstantsPassWithUnityGain) {
    Oversample2X<float> two;
    two.reset();
    for (int n = 0; n < 12; ++n) {
        const float y = two.process(identity, 0.25f);
        // Output n of a step adds the first n + 1 impulse response values, and the 2x response has
        // seven, so n = 6 is the first to hold them all.
        if (n >= 6) {
            EXPECT_NEAR(y, 0.25f, 1e-7f) << n;  // a step reaches its value at the seventh output
        }
    }
}

// Counts the calls and records the values the operation sees; its result ignores the input.
struct Recorder {
    // Not owned. Through a pointer, copies of the functor still append to the caller's vector, and
    // the const call operator can write to it.
    std::vector<float>* seen;
    float operator()(float x) const {
        seen->push_back(x);
        return 0.0f;
    }
};

TEST(Oversampling, TheOperationSeesEveryFractionalStepInTimeOrder) {
    auto check = [](auto stage, int factor) {
        SCOPED_TRACE(factor);
        stage.reset();
        std::vector<float> seen;
        stage.process(Recorder{&seen}, 8.0f);   // from 0 (after reset) to 8
        stage.process(Recorder{&seen}, 16.0f);  // from 8 to 16
        // ASSERT leaves only this lambda, before the loop below could index past the recorded
        // values.
        ASSERT_EQ(seen.size(), static_cast<size_t>(2 * factor));
        // Both calls form one straight ramp. Factor 4 expects 2, 4, 6, 8 and then 10, 12, 14, 16,
        // so the last step of each call is the input itself.
        for (int k = 0; k < 2 * factor; ++k)
            EXPECT_FLOAT_EQ(seen[static_cast<size_t>(k)], 8.0f * static_cast<float>(k + 1) / static_cast<float>(factor))
                << k;
    };
    check(OversampleNone<float>{}, 1);
    check(Oversample2X<float>{}, 2);
    check(Oversample4X<float>{}, 4);
    check(Oversample8X<float>{}, 8);
}

TEST(Oversampling, TheDecimatorRejectsHalfItsInputRate) {
    Decimator5<float> alternating;
    Decimator5<float> constant;
    for (int n = 0; n < 12; ++n) {
        // Each call takes two consecutive input samples, so the repeated pair -1, 1 is the
        // alternation at half the input rate, while 1, 1 is zero frequency. The first five outputs
        // are skipped while the history fills.
        const float y = alternating.process(-1.0f, 1.0f);
        const float c = constant.process(1.0f, 1.0f);
        if (n >= 5) {
            EXPECT_NEAR(y, 0.0f, 1e-7f) << n;
            EXPECT_NEAR(c, 1.0f, 1e-7f) << n;
        }
    }
}

TEST(Oversampling, ResetClearsTheTail) {
    Oversample8X<float> stage;
    stage.reset();
    // The pattern 0.9, -0.4, -0.4 has no zero sample, so the history is filled when the tail is
    // probed.
    for (int n = 0; n < 20; ++n)
        stage.process(identity, n % 3 == 0 ? 0.9f : -0.4f);
    EXPECT_NE(stage.process(identity, 0.0f), 0.0f);  // the tail carries on without a reset
    stage.reset();
    // Exact zeros are required, over more outputs than the eleven listed for the 8x impulse
    // response.
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ(stage.process(identity, 0.0f), 0.0f) << n;
}

TEST(Oversampling, TheTwoLaneFormIsTheFloatFormPerChannel) {
    // A nonlinear operation, so that every level's arithmetic shows.
    const auto shape = [](auto x) { return x * (decltype(x)(1.5f) - decltype(x)(0.5f) * x * x); };
    // Each stage keeps its own history, so the three must be reset and fed in step for the
    // comparison to hold.
    Oversample8X<StereoFloat> pair;
    Oversample8X<float> left;
    Oversample8X<float> right;
    pair.reset();
    left.reset();
    right.reset();
    std::mt19937 random(3);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (int n = 0; n < 2000; ++n) {
        const float l = sample(random);
        const float r = sample(random);
        const StereoFloat y = pair.process(shape, stereoFloat(l, r));
        // The macro evaluates process once, so each stage advances one sample per turn. Comparing
        // bits also tells 0.0 from -0.0.
        ASSERT_EQ(bitsOf(y[0]), bitsOf(left.process(shape, l))) << n;
        ASSERT_EQ(bitsOf(y[1]), bitsOf(right.process(shape, r))) << n;
    }
}

} // namespace
} // namespace ZORV_TEST_FILE

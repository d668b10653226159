// The control-rate LFO kernel, its random recurrence and the fast sine.

#include <gtest/gtest.h>

#include <cmath>

#include "dsp/core/kernels/ExtendedLfo.h"
#include "dsp/core/kernels/FastSin.h"
#include "dsp/core/kernels/LcgRandom.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Lfo = Halvern::Dsp::ExtendedLfo<float>;
using Halvern::Dsp::LcgRandom;

TEST(LcgRandom, FirstDrawsFromTheStartValue) {
    LcgRandom a;
    EXPECT_EQ(a.unipolar(), 0.649139404296875f);
    LcgRandom b;
    EXPECT_EQ(b.bipolar(), 0.29827880859375f);
    // The stream stays in its ranges.
    for (int i = 0; i < 10000; ++i) {
        const float u = a.unipolar();
        const float v = b.bipolar();
        ASSERT_TRUE(u >= 0.0f && u < 1.0f);
        ASSERT_TRUE(v >= -1.0f && v < 1.0f);
    }
}

TEST(ExtendedLfo, ShapesWithoutCurve) {
    struct Case { int32_t shape; float p; float expected; };
    const Case cases[] = {
        {0, -1.0f, 1.0f}, {1, -1.0f, 0.0f}, {2, -1.0f, 1.0f}, {3, -1.0f, 0.5f}, {4, -1.0f, 0.0f},
        {0, 0.0f, 0.5f},  {1, 0.0f, 0.5f},  {2, 0.0f, 0.0f},  {3, 0.0f, 0.5f},  {4, 0.0f, 1.0f},
        {3, 0.5f, 1.0f},  {3, -0.5f, 0.0f}, {0, 1.0f, 0.0f},  {2, 1.0f, 1.0f},
        {7, 0.3f, 0.0f},  {7, -1.0f, 0.0f}, {-1, 0.5f, 0.0f}, {100, 0.0f, 0.0f},
    };
    Lfo lfo;
    for (const Case& c : cases) {
        lfo.shape = c.shape;
        EXPECT_FLOAT_EQ(lfo.shapeAt(c.p), c.expected) << c.shape << " at " << c.p;
    }
    lfo.random[0] = 0.8f;
    lfo.random[1] = 0.2f;
    lfo.shape = Lfo::Rnd1;
    EXPECT_FLOAT_EQ(lfo.shapeAt(-0.1f), 0.2f);
    EXPECT_FLOAT_EQ(lfo.shapeAt(0.0f), 0.8f);
    lfo.shape = Lfo::Rnd2;
    EXPECT_FLOAT_EQ(lfo.shapeAt(-1.0f), 0.2f);
    EXPECT_FLOAT_EQ(lfo.shapeAt(1.0f), 0.8f);
}

TEST(ExtendedLfo, TheWarpKeepsTheEndsAndBendsTheMiddle) {
    Lfo lfo;
    lfo.shape = Lfo::RampUp;
    for (float c : {-30.0f, -3.0f, -0.5f, 0.5f, 3.0f, 30.0f}) {
        lfo.setCurve(c);
        EXPECT_NEAR(lfo.warp(-1.0f), -1.0f, 1e-6f) << c;
        EXPECT_NEAR(lfo.warp(1.0f), 1.0f, 1e-6f) << c;
        // A positive curve slows the start of the cycle, a negative one speeds it up.
        if (c > 0.0f)
            EXPECT_LT(lfo.shapeAt(0.0f), 0.5f) << c;
        else
            EXPECT_GT(lfo.shapeAt(0.0f), 0.5f) << c;
    }
    lfo.setCurve(0.0f);
    EXPECT_EQ(lfo.curve, 0.0);
    EXPECT_EQ(lfo.warp(0.25f), 0.25f);
    // Nearly linear curves give no warp at all.
    lfo.setCurve(0.001f);
    EXPECT_EQ(lfo.curve, 0.0);
    EXPECT_EQ(lfo.curveScale, 1.0);
}

TEST(ExtendedLfo, NextAnswersThePhaseBeforeTheStepAndWrapsOnOne) {
    Lfo lfo;
    LcgRandom rng;
    lfo.shape = Lfo::RampUp;
    lfo.phase = 0.5f;
    lfo.increment = 0.5f;
    EXPECT_FLOAT_EQ(lfo.next(rng), 0.75f);  // shape at 0.5
    // The step landed exactly on 1.0: that wraps.
    EXPECT_FLOAT_EQ(lfo.phase, -1.0f);
    EXPECT_FLOAT_EQ(lfo.lastPhase, 0.5f);
    EXPECT_FLOAT_EQ(lfo.next(rng), 0.0f);
    EXPECT_FLOAT_EQ(lfo.phase, -0.5f);
    // The rate factor scales the step.
    lfo.rateFactor = 0.5f;
    lfo.next(rng);
    EXPECT_FLOAT_EQ(lfo.phase, -0.25f);
}

TEST(ExtendedLfo, RandomShapesMoveOnAtTheWrap) {
    Lfo lfo;
    LcgRandom rng;
    lfo.shape = Lfo::Rnd2;
    lfo.increment = 0.1f;
    lfo.phase = -1.0f;
    // RND2: consecutive cycles join without a jump.
    float previous = lfo.next(rng);
    for (int i = 0; i < 400; ++i) {
        const float v = lfo.next(rng);
        ASSERT_LT(std::fabs(v - previous), 0.1f) << i;  // at most a 20th of the range per step
        previous = v;
    }
    // RND1 draws two fresh values per wrap and changes at the middle of the cycle.
    lfo.shape = Lfo::Rnd1;
    lfo.phase = 0.95f;
    lfo.increment = 0.1f;
    const float old0 = lfo.random[0];
    LcgRandom copy = rng;
    lfo.next(rng);
    const float u1 = copy.unipolar();
    const float u0 = copy.unipolar();
    EXPECT_EQ(lfo.random[1], u1);
    EXPECT_EQ(lfo.random[0], u0);
    EXPECT_NE(lfo.random[1], old0);
    EXPECT_EQ(lfo.shapeAt(-0.5f), u1);
    EXPECT_EQ(lfo.shapeAt(0.5f), u0);
}

TEST(FastSinPi, PolynomialAndFolding) {
    EXPECT_EQ(Halvern::Dsp::fastSinPi(0.0f), 0.0f);
    EXPECT_NEAR(Halvern::Dsp::fastSinPi(1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(Halvern::Dsp::fastSinPi(0.5f), 0.70741f, 1e-5f);
    for (float w = -4.0f; w <= 4.0f; w += 0.01f)
        ASSERT_NEAR(Halvern::Dsp::fastSinPi(w), std::sin(3.14159265f * w / 2.0f), 0.0006f) << w;
    EXPECT_NEAR(Halvern::Dsp::fastSinPi(1.5f), Halvern::Dsp::fastSinPi(0.5f), 1e-7f);
    EXPECT_NEAR(Halvern::Dsp::fastSinPi(-0.5f), -Halvern::Dsp::fastSinPi(0.5f), 1e-7f);
    EXPECT_NEAR(Halvern::Dsp::fastSinPi(2.5f), -Halvern::Dsp::fastSinPi(0.5f), 1e-7f);
    EXPECT_EQ(Halvern::Dsp::fastSinPi(NAN), 0.0f);
    EXPECT_TRUE(std::isfinite(Halvern::Dsp::fastSinPi(1e30f)));
}

} // namespace

} // namespace ZORV_TEST_FILE

// The tube stage's shapes one sample at a time: the shaping function S and its table, the
// blending shapes at zero drive, the clip, fold, diode and asymmetric shapes, the gain law and
// the twice-oversampled runner.
#include "dsp/effects/eq_tone_distortion/TubeStage.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// Writes the gains and compensation directly, bypassing computeTubeGains, so a shape can be tested
// at chosen numbers. The paired fields get equal values. The knee is not computed here: tests that
// depend on it call setSoft and then recomputeKnee.
TubeStage stageOf(TubeShape shape, float g0 = 1.0f, float ks = 1.0f) {
    TubeStage stage;
    stage.on = true;
    stage.shape = shape;
    stage.G0 = stage.G0s = g0;
    stage.G1 = stage.G1s = g0;
    stage.K = stage.Ks = ks;
    stage.drive = 1.0f;
    return stage;
}

// Only the drive varies between tests; leak and split are fixed. Envelopes and the stereo flag
// keep their defaults until a test sets them.
TubeShapeInputs inputsAt(float drive) {
    TubeShapeInputs in;
    in.drive = drive;
    in.leak = 0.999f;
    in.split = 0.01f;
    return in;
}

// Each call starts from a new channel state, so the result depends on the arguments alone and
// calls can be made in any order.
float shape(const TubeStage& stage, float x, const TubeShapeInputs& in, int channel = 0) {
    TubeChannelState state;
    return shapeTubeSample(stage, state, channel, x, in);
}

// Reference polynomial, valid from -2 to 2. At 1 it gives (32 - 12 + 1) / 21 = 1, and at 2 it
// gives (64 - 96 + 32) / 21 = 0, so the ends of a period meet at zero.
float exactF(double x) { return static_cast<float>((32.0 * x - 12.0 * x * x * x + x * x * x * x * x) / 21.0); }

} // namespace

TEST(TubeStageTest, ShapingFunctionIsTheOddQuinticOverItsPeriod) {
    EXPECT_NEAR(0.0f, tubeShapeS(0.0f), 1e-6f);
    EXPECT_NEAR(1.0f, tubeShapeS(1.0f), 1e-6f);
    EXPECT_NEAR(0.0f, tubeShapeS(2.0f), 1e-6f);
    for (float x = -2.0f; x <= 2.0f; x += 0.0137f) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(exactF(x), tubeShapeS(x), 2e-6f);
        EXPECT_NEAR(-tubeShapeS(x), tubeShapeS(-x), 2e-6f);
    }
    // Compares each point with the one a period of 4 earlier, which chains back to the range
    // checked against the polynomial. The tolerance is wider because floats near 30 are coarser
    // than those near 0.
    for (float x = 2.0f; x <= 30.0f; x += 0.731f) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(tubeShapeS(x - 4.0f), tubeShapeS(x), 2e-5f);
    }
}

TEST(TubeStageTest, LargeAndNonFiniteArgumentsStayInsideTheTable) {
    // An input near 600 at the largest "Sine" gain (about 1390) passes 8.6e5: the argument keeps
    // its period instead of overflowing the index; non-finite arguments read as 0.
    const float big = 600.0f * (1200.0f * 1.157625f + 1.0f);
    // fmod is exact, so both arguments are at the same point of the period even though floats of
    // this size are 1/16 apart.
    EXPECT_NEAR(tubeShapeS(std::fmod(big, 4.0f)), tubeShapeS(big), 1e-3f);
    // At the largest of these values neighbouring floats lie many periods apart, so the phase
    // means nothing and only a finite, bounded result is required.
    for (const float x : {big, -big, 1e9f, 3e38f, -3e38f}) {
        SCOPED_TRACE(x);
        const float y = tubeShapeS(x);
        EXPECT_TRUE(std::isfinite(y));
        EXPECT_LE(std::fabs(y), 1.001f);
    }
    for (const float x : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(0.0f, tubeShapeS(x));
    }
}

TEST(TubeStageTest, BlendingShapesReturnTheirInputAtZeroDrive) {
    const TubeShapeInputs still = inputsAt(0.0f);
    for (const TubeShape s : {TubeShape::BiTube, TubeShape::Vinyl, TubeShape::Integrate, TubeShape::UniTubePlus,
                              TubeShape::Wrapped}) {
        SCOPED_TRACE(static_cast<int>(s));
        // The large gain and the compensation of 0.3 would visibly alter the output if even a
        // little of the shaped signal were mixed in at zero drive.
        const TubeStage stage = stageOf(s, 50.0f, 0.3f);
        for (const float x : {-0.9f, -0.1f, 0.0f, 0.37f, 1.2f})
            EXPECT_EQ(x, shape(stage, x, still));
    }
    // "Sine" blends by its gain: at a gain of 1 it passes the input whatever the drive.
    const TubeStage sine = stageOf(TubeShape::Sine, 1.0f, 0.3f);
    for (const float x : {-0.9f, 0.25f, 0.8f})
        EXPECT_EQ(x, shape(sine, x, inputsAt(1.0f)));
}

TEST(TubeStageTest, BiTubeWithoutKneeClipsHardAtTheCompensation) {
    TubeStage stage = stageOf(TubeShape::BiTube, 10.0f, 0.5f);
    stage.setSoft(0.0f);
    stage.recomputeKnee();
    const TubeShapeInputs in = inputsAt(1.0f);
    struct Case {
        float x, y;
    };
    // The expected value is 0.5 times 10x limited to ±1: 0.05 gives 0.5 and then 0.25, 0.1 just
    // reaches the limit, and -3 is held at -0.5.
    for (const Case c : {Case{0.05f, 0.25f}, Case{-0.05f, -0.25f}, Case{0.1f, 0.5f}, Case{0.5f, 0.5f}, Case{-3.0f, -0.5f}}) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(c.y, shape(stage, c.x, in), 1e-6f);
    }
    // Soft 1: the knee spans 0..2 of the pre-gained level (pre-gain 3): 1 − (2 − a)² / 4.
    stage.setSoft(1.0f);
    stage.recomputeKnee();
    // The level is 0.05 × 10 × 3 = 1.5, inside the knee, so 1 - 0.5² / 4 = 0.9375 before
    // compensation. An input of 0.1 gives 3, past the knee's end at 2, and yields the full 0.5.
    EXPECT_NEAR(0.5f * (1.0f - 0.25f * 0.25f), shape(stage, 0.05f, in), 1e-6f);
    EXPECT_NEAR(0.5f, shape(stage, 0.1f, in), 1e-6f);
}

TEST(TubeStageTest, WrappedFoldsWithPeriodTwoAndOnePointNineFiveOnTheRightWithSineStereo) {
    const TubeStage stage = stageOf(TubeShape::Wrapped, 1.0f, 1.0f);
    TubeShapeInputs in = inputsAt(1.0f);
    for (const float x : {0.3f, 0.8f, 1.4f, 1.9f}) {
        SCOPED_TRACE(x);
        // An input of 1.4 becomes 2.4, wraps to 0.4 and comes out as -0.6, while 0.3 is unchanged.
        EXPECT_NEAR(std::fmod(x + 1.0f, 2.0f) - 1.0f, shape(stage, x, in), 1e-6f);
        EXPECT_NEAR(shape(stage, x, in), shape(stage, x + 2.0f, in), 1e-5f);
        // Negative inputs must mirror positive ones. A plain fmod keeps the sign of its argument
        // and would give -1.4 instead of 0.6 for -1.4.
        EXPECT_NEAR(-shape(stage, x, in), shape(stage, -x, in), 1e-6f);
    }
    in.sineStereo = true;
    // For the same 1.5, the right channel wraps 2.5 by 1.95 to 0.55 and gives -0.45, where the
    // left gives -0.5.
    EXPECT_NEAR(std::fmod(2.5f, 1.95f) - 1.0f, shape(stage, 1.5f, in, 1), 1e-6f);
    EXPECT_NEAR(-0.5f, shape(stage, 1.5f, in, 0), 1e-6f);
    EXPECT_NEAR(0.5f, shape(stage, 0.5f, in, 1), 1e-6f); // below 1 the right period stays 2
}

TEST(TubeStageTest, DiodesGiveASquareOfEachChannelsEnvelope) {
    const TubeStage stage = stageOf(TubeShape::Diodes);
    TubeShapeInputs in = inputsAt(0.5f);
    in.envelopeLeft = 0.3f;
    in.envelopeRight = 0.7f;
    // Inputs from 0.001 to 3 give the same magnitude: the input supplies only the sign and the
    // channel's envelope supplies the level.
    for (const float x : {0.001f, 0.4f, 3.0f}) {
        EXPECT_EQ(0.3f, shape(stage, x, in, 0));
        EXPECT_EQ(-0.3f, shape(stage, -x, in, 0));
        EXPECT_EQ(0.7f, shape(stage, x, in, 1));
        EXPECT_EQ(-0.7f, shape(stage, -x, in, 1));
    }
}

TEST(TubeStageTest, UniTubePlusPassesLowInputsLinearlyAndClipsHighOnes) {
    TubeStage stage = stageOf(TubeShape::UniTubePlus);
    stage.o = 0.8f;
    const TubeShapeInputs in = inputsAt(0.5f); // m = 1, q = 0.5
    const float f = 3.9f * 0.25f + 0.1f;
    // u = 0.5 f x + 0.5 < 0 below x = −1 / f: a straight line there.
    const float a = shape(stage, -1.2f / f, in), b = shape(stage, -2.0f / f, in), c = shape(stage, -2.8f / f, in);
    EXPECT_NEAR(0.0f, (a - b) - (b - c), 1e-5f);
    EXPECT_NEAR(0.8f * (-1.2f / f) + 0.8f / f - 1.0f, a, 1e-5f); // o x + o / f − 1
    // From x = 1 / f upward u is at least 1 and the output stays constant. With f = 1.075 that is
    // 1.6 / 1.075 - 1, about 0.488.
    for (const float x : {1.0f / f + 0.01f, 5.0f, 100.0f})
        EXPECT_NEAR(2.0f * 0.8f / f - 1.0f, shape(stage, x, in), 1e-5f);
}

TEST(TubeStageTest, OversampledRunnerAveragesTheMidpointAndTheSample) {
    TubeStage stage = stageOf(TubeShape::BiTube, 30.0f, 0.5f);
    stage.setSoft(0.3f);
    stage.recomputeKnee();
    const TubeShapeInputs in = inputsAt(1.0f);
    TubeChannelState state;
    float previous = 0.0f;
    float expectedPrevious = 0.0f;
    for (int i = 0; i < 50; ++i) {
        const float x = 0.07f * std::sin(0.3f * static_cast<float>(i));
        // Each output is the mean of the shape at the midpoint between the last input and this
        // one, and at this one. Both histories start at 0, so the first step has a midpoint too.
        // The runner keeps one state throughout while the expected value uses fresh ones, so the
        // match also shows that earlier samples reach BiTube's output only through previous.
        const float expected = (shape(stage, (x + expectedPrevious) * 0.5f, in) + shape(stage, x, in)) * 0.5f;
        expectedPrevious = x;
        EXPECT_FLOAT_EQ(expected, runTubeStageOversampled(stage, state, 0, x, previous, true, in));
        EXPECT_EQ(x, previous);
    }
    // With oversampling off the runner shapes the sample once and leaves the stored previous input
    // alone.
    float untouched = 0.25f;
    EXPECT_FLOAT_EQ(shape(stage, 0.05f, in), runTubeStageOversampled(stage, state, 0, 0.05f, untouched, false, in));
    EXPECT_EQ(0.25f, untouched);
}

TEST(TubeStageTest, GainLawSpreadsTheDriveOverTheStagesThatAreOn) {
    std::array<TubeStage, 3> stages;
    for (TubeStage& s : stages) {
        s.drive = 0.5f;
        s.t = 1e-9f; // no compensation floor
    }
    stages[0].on = stages[2].on = true;
    stages[2].shape = TubeShape::Wrapped;
    computeTubeGains(stages, 0.25f);
    // Here d is 0.25. The first stage gets 1200 × 0.25³ + 1 = 19.75, its second gain uses 1.05d
    // and gets about 22.7, and the Wrapped stage gets 50 × 0.25 + 1 = 13.5.
    const float d = 0.5f * std::sqrt(0.25f); // two stages on: Dc^(1/2)
    EXPECT_NEAR(1200.0f * d * d * d + 1.0f, stages[0].G0, 1e-3f);
    EXPECT_NEAR(1200.0f * std::pow(1.05f * d, 3.0f) + 1.0f, stages[0].G1, 1e-3f);
    EXPECT_NEAR(50.0f * d + 1.0f, stages[2].G0, 1e-5f);
    EXPECT_NEAR(1.0f / stages[2].G0, stages[2].K, 1e-6f);
    // Above the threshold the compensation is pulled toward it by the exponent.
    stages[0].t = 0.5f;
    stages[0].e = 2.0f;
    computeTubeGains(stages, 0.25f);
    const float F = 1.0f / stages[0].G0;
    // F is 1 / 19.75, about 0.051, and the exponent of 2 becomes a square root: 0.5 × √0.101 is
    // about 0.159, between F and the threshold of 0.5.
    EXPECT_NEAR(0.5f * std::sqrt(F / 0.5f), stages[0].K, 1e-6f);
}

} // namespace ZORV_TEST_FILE

// The Quillaven signal primitives: periods of the three generators, the closed phase interval,
// increment limits, the rate-adapted feedback coefficient, noise colours and their draws from
// the shared generator, and the decimators' DC gain.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/core/kernels/EngineRandom.h"
#include "engine/modules/oscillators/QuillavenCore.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace Dvk::Osc::Quillaven;

TEST(QuillavenCore, GeneratorsRepeatAtTheirPeriods) {
    for (bool hiq : {true, false}) {
        OscillatorState osc;
        osc.reset();
        float triangle = 0.0f, sine = 0.0f;
        std::vector<float> saw, square, sines;
        // Let the feedback settle, then record three periods of the slowest generator.
        for (int n = 0; n < 4000 + 1200; ++n) {
            osc.setIncrement(0.01f);
            float s = 0.0f;
            // Only the square has a level here, so the return value is the square alone, while the
            // sine comes back through the reference argument whatever its level.
            const float sq = hiq ? stepOscillatorHiq(osc, triangle, s, 0, 0, 0.5f, kVoiceFeedbackK, 1, 0, 0, 0)
                                 : stepOscillator(osc, triangle, s, 0, 0, 0.5f, kVoiceFeedbackK, 1, 0, 0, 0);
            sine = s;
            if (n < 4000) continue;
            square.push_back(sq);
            sines.push_back(sine);
        }
        // The bound uses the longer lag, so with 1200 samples i stops at 799 and both i + 200 and
        // i + 400 stay in range.
        for (size_t i = 0; i + 400 < square.size(); ++i) {
            EXPECT_NEAR(square[i], square[i + 200], 2e-3f) << i;
            EXPECT_NEAR(sines[i], sines[i + 400], 2e-3f) << i;
        }
        // The sine is not periodic at 200 steps (it runs an octave below).
        EXPECT_GT(std::fabs(sines[50] - sines[250]), 0.5f);
    }
    // Saw alone.
    OscillatorState osc;
    osc.reset();
    float triangle = 0.0f, sine = 0.0f;
    std::vector<float> saw;
    for (int n = 0; n < 4600; ++n) {
        osc.setIncrement(0.01f);
        // The level of 1 moves from the square to the saw, so the return value is now the saw
        // alone.
        const float y = stepOscillatorHiq(osc, triangle, sine, 0, 0, 0, kVoiceFeedbackK, 0, 1, 0, 0);
        if (n >= 4000) saw.push_back(y);
    }
    for (size_t i = 0; i + 200 < saw.size(); ++i) EXPECT_NEAR(saw[i], saw[i + 200], 2e-3f) << i;
}

TEST(QuillavenCore, PhaseIntervalShapersAndIncrements) {
    // Both ends map to themselves because the interval is closed; folding 1 onto -1 would fail
    // here. Values beyond it move by whole widths of 2: 1.25 - 2 = -0.75, and -3.5 + 4 = 0.5 takes
    // two.
    EXPECT_EQ(wrapPhase(1.0f), 1.0f);
    EXPECT_EQ(wrapPhase(-1.0f), -1.0f);
    EXPECT_FLOAT_EQ(wrapPhase(1.25f), -0.75f);
    EXPECT_FLOAT_EQ(wrapPhase(-3.5f), 0.5f);
    for (float x : {-1.0f, 0.0f, 1.0f}) {
        EXPECT_NEAR(shapeQuintic(x), 0.0f, 1e-6f);
        EXPECT_NEAR(shapeCubic(x), 0.0f, 1e-6f);
    }
    EXPECT_NEAR(shapeCubic(1.0f / std::sqrt(3.0f)), 1.0f, 1e-5f);
    EXPECT_NEAR(shapeQuintic(0.51f), 0.8529f, 1e-3f);

    OscillatorState osc;
    // The limit applies after the sine's halving: 2.0 / 2 = 1.0 is still above 0.5 and is held
    // there, whereas limiting first would give 0.25.
    osc.setIncrement(2.0f);
    EXPECT_EQ(osc.saw.increment, 0.5f);
    EXPECT_EQ(osc.square.increment, 0.5f);
    EXPECT_EQ(osc.sine.increment, 0.5f);
    osc.setIncrement(0.3f);
    EXPECT_FLOAT_EQ(osc.sine.increment, 0.15f);
    osc.reset();
    EXPECT_EQ(osc.saw.phase, -1.0f);
    EXPECT_EQ(osc.square.feedback, 0.0f);
}

TEST(QuillavenCore, FeedbackCoefficientFollowsTheRate) {
    struct Case {
        float rate, voice, display;
    };
    // At 44100 the constants come back unchanged; higher rates give smaller coefficients.
    for (const Case& c : {Case{44100.0f, kVoiceFeedbackK, kDisplayFeedbackK}, Case{48000.0f, 0.354656f, 0.296124f},
                          Case{96000.0f, 0.216371f, 0.174483f}}) {
        EXPECT_NEAR(feedbackCoefficient(c.rate, kVoiceFeedbackK), c.voice, 2e-6f) << c.rate;
        EXPECT_NEAR(feedbackCoefficient(c.rate, kDisplayFeedbackK), c.display, 2e-6f) << c.rate;
    }
}

TEST(QuillavenCore, NoiseColoursAndTheirDraws) {
    const uint64_t saved = Halvern::Dsp::getRandomState();
    NoiseState noise;
    Halvern::Dsp::setRandomState(1234);
    // Colours outside 0 to 2 are silent and must not draw, or they would shift the sequence for
    // other users of the shared generator.
    EXPECT_EQ(nextNoise(noise, 3), 0.0f);
    EXPECT_EQ(nextNoise(noise, -1), 0.0f);
    EXPECT_EQ(Halvern::Dsp::getRandomState(), 1234u);

    // Pink advances the shared generator by four draws.
    nextNoise(noise, 1);
    const uint64_t afterPink = Halvern::Dsp::getRandomState();
    Halvern::Dsp::setRandomState(1234);
    for (int i = 0; i < 4; ++i) Halvern::Dsp::randomBipolar();
    EXPECT_EQ(afterPink, Halvern::Dsp::getRandomState());

    Halvern::Dsp::setRandomState(1234);
    const float w = Halvern::Dsp::randomBipolar();
    Halvern::Dsp::setRandomState(1234);
    // White is one scaled draw, independent of what the pink step left in the noise state.
    EXPECT_FLOAT_EQ(nextNoise(noise, 0), 0.999f * w);

    // Red noise stays within [-1, 1].
    for (int n = 0; n < 20000; ++n) {
        const float r = nextNoise(noise, 2);
        ASSERT_LE(std::fabs(r), 1.0f);
    }
    Halvern::Dsp::setRandomState(saved);
}

TEST(QuillavenCore, DecimatorsHaveUnitDcGain) {
    HalfBandDecimator half;
    float y = 0.0f;
    for (int n = 0; n < 20; ++n) y = half.process(1.0f, 1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-6f);
    half.clear();
    // With the history cleared, only the newest inputs contribute. The value is 9 / 8192, which a
    // float holds exactly, hence the exact comparison.
    EXPECT_EQ(half.process(1.0f, 1.0f), 0.0010986328125f);

    // Each stage needs its own history, and the second settles only after the first, so this runs
    // longer than the single stage.
    HalfBandDecimator first, second;
    for (int n = 0; n < 40; ++n) y = decimate4(first, second, 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-6f);
}

} // namespace

} // namespace ZORV_TEST_FILE

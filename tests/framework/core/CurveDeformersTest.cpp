// The waveform deformers: the pulse-width warp and bump, the sync restart and the clip level.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/core/CurveDeformers.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Halvern::ICurveDisplayer;

// The identity shows which phase of the unbent cycle a phase reads.
const ICurveDisplayer::Function kPhase = [](float x) { return x; };

TEST(CurveDeformers, PwmDrawsTheGrabPhaseAtTheDraggedPhase) {
    ICurveDisplayer::PwmDeformer pwm;
    pwm.beginDeform(0.5f, 0.0f);
    pwm.moveDeform(0.25f, 0.0f);
    struct Case {
        float x, shows;
    };
    for (const Case& c : {Case{0.25f, 0.5f}, Case{0.125f, 0.25f}, Case{0.625f, 0.75f}, Case{1.0f, 1.0f}})
        EXPECT_FLOAT_EQ(pwm.apply(kPhase, c.x), c.shows) << c.x;
    // A drag to exactly 0 or 1 keeps the last width (no division by zero).
    pwm.moveDeform(0.0f, 0.0f);
    pwm.moveDeform(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(pwm.apply(kPhase, 0.25f), 0.5f);
}

TEST(CurveDeformers, PwmAddsABellOfTheVerticalDragLimitedToTheRange) {
    const ICurveDisplayer::Function zero = [](float) { return 0.0f; };
    ICurveDisplayer::PwmDeformer pwm;
    pwm.beginDeform(0.5f, 0.0f);
    pwm.moveDeform(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(pwm.apply(zero, 0.5f), 0.5f);
    EXPECT_NEAR(pwm.apply(zero, 0.8f), 0.0135f, 1e-4f);
    EXPECT_NEAR(pwm.apply(zero, 0.2f), 0.0135f, 1e-4f);
    const ICurveDisplayer::Function high = [](float) { return 0.9f; };
    const ICurveDisplayer::Function low = [](float) { return -0.9f; };
    EXPECT_EQ(pwm.apply(high, 0.5f), 1.0f);
    pwm.moveDeform(0.5f, -0.5f);
    EXPECT_EQ(pwm.apply(low, 0.5f), -1.0f);
}

TEST(CurveDeformers, SyncRestartsTheCycleAtTheSyncPoint) {
    ICurveDisplayer::SyncDeformer sync;
    EXPECT_FLOAT_EQ(sync.apply(kPhase, 0.75f), 0.75f); // r = 0: unchanged
    sync.moveDeform(0.5f, 0.3f);
    EXPECT_FLOAT_EQ(sync.apply(kPhase, 0.25f), 0.25f);
    EXPECT_FLOAT_EQ(sync.apply(kPhase, 0.75f), 0.5f);
    sync.moveDeform(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(sync.apply(kPhase, 1.0f), 1.0f); // r = 1 never divides by zero
}

TEST(CurveDeformers, ClipCutsAtTheDraggedLevel) {
    const ICurveDisplayer::Function wave = [](float x) { return 2.0f * x - 1.0f; }; // -1 .. 1
    ICurveDisplayer::ClipDeformer clip;
    clip.beginDeform(0.3f, 0.7f);
    clip.moveDeform(0.3f, -0.2f);
    struct Case {
        float x, expected;
    };
    for (const Case& c : {Case{0.0f, -0.2f}, Case{0.3f, -0.2f}, Case{0.5f, 0.0f}, Case{1.0f, 1.0f}})
        EXPECT_FLOAT_EQ(clip.apply(wave, c.x), c.expected) << c.x;
    clip.moveDeform(0.3f, 0.5f);
    EXPECT_FLOAT_EQ(clip.apply(wave, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(clip.apply(wave, 0.0f), -1.0f);
}

} // namespace

} // namespace ZORV_TEST_FILE

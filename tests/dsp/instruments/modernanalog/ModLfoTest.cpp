/*
 * Drives a step-sequenced LFO one control tick at a time and checks its step order, phase, speed
 * and fade, then the shape table and the conversions of its settings. Settings are written as
 * normalised values, start() takes them and sets the starting step, and next() returns one output
 * and moves the phase. The fixture supplies sixteen one-beat steps with tempo sync on, no fade and
 * no smoothing, which its tests then adjust. Steps count from 1 in the settings and from 0 in
 * getStep().
 */
#include "dsp/instruments/modernanalog/ModLfo.h"

#include "dsp/core/base/Q6Random.h"
#include "tests/support/TestFileNamespace.h"

#include <gtest/gtest.h>

#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::ModernAnalog;

constexpr float kTicks = 1000.0f; // control ticks per second

// Normalised values of the block's list and integer rows.
float stepNumber(int n) { return static_cast<float>(n - 1) / 15.0f; }
// The divisor is the highest index, not the count: shapes run from 0 to 28, so shape 28 gives 1.0.
float shapeOf(int s) { return static_cast<float>(s) / 28.0f; }
// Indexes used here: 0 is Off, 2 plays the range three times, 20 loops until release and 21 loops
// for ever.
float repeatOf(int r) { return static_cast<float>(r) / 21.0f; }
float lengthOf(int option) { return static_cast<float>(option) / 22.0f; }

struct StepFixture : ::testing::Test {
    ModLfoSettings settings;
    ModLfo lfo;

    void SetUp() override {
        // Fixes the random state so that runs repeat, whatever numbers were drawn before.
        fastRandomSetState(12345);
        settings.setParameter(ModLfoSettings::kSync, 1.0f);
        settings.setParameter(ModLfoSettings::kSpeedContinuous, 1.0f);
        settings.setParameter(ModLfoSettings::kSpeed, 0.5f); // 1×
        settings.setParameter(ModLfoSettings::kTriggerMode, 1.0f); // Note: step 1, phase 0
        settings.setParameter(ModLfoSettings::kSmooth, 0.0f);      // no smoothing
        settings.setParameter(ModLfoSettings::kFade, 0.5f);
        settings.setParameter(ModLfoSettings::kLoopStart, stepNumber(1));
        // Each step owns two neighbouring rows, its length at 2s and its shape at 2s + 1, so the
        // shape of step 4 is at offset 7.
        for (int s = 0; s < 16; ++s) {
            settings.setParameter(ModLfoSettings::kFirstStep + 2 * s, lengthOf(12)); // 1/4: one beat
            settings.setParameter(ModLfoSettings::kFirstStep + 2 * s + 1, shapeOf(1));
        }
    }
    void loop(int numSteps, int loopEnd, int repeat) {
        settings.setParameter(ModLfoSettings::kNumSteps, stepNumber(numSteps));
        settings.setParameter(ModLfoSettings::kLoopEnd, stepNumber(loopEnd));
        settings.setParameter(ModLfoSettings::kLoopMode, repeatOf(repeat));
    }
    // The steps visited over `ticks` ticks at 120 bpm (a beat is 500 ticks), in order, once each
    // time the step changes.
    std::vector<int> visit(int ticks) {
        // The list opens with the step that start() chose, so start() must come first. A step that
        // loops onto itself adds nothing, and nothing is added after the finish.
        std::vector<int> steps{lfo.getStep()};
        for (int i = 0; i < ticks; ++i) {
            lfo.next(120.0f);
            if (!lfo.isFinished() && lfo.getStep() != steps.back())
                steps.push_back(lfo.getStep());
        }
        return steps;
    }
};

TEST_F(StepFixture, FadeInOutAndNone) {
    struct Case {
        float fade;
        float seconds;   // when the gain is read
        float expected;  // the gain then
    };
    // Above the middle the gain rises from 0: at 1.0 it takes 20 s, so 10 s gives 0.5. Below the
    // middle it falls from 1: at 0.494 after 9.7 s it is 1 - 9.7 / 9.76, about 0.006. Settings
    // very close to the middle count as no fade.
    const Case cases[] = {
        {0.5f, 0.001f, 1.0f},    {0.503f, 0.001f, 1.0f},  {0.497f, 0.001f, 1.0f}, // no fade
        {1.0f, 10.0f, 0.5f},     {1.0f, 20.5f, 1.0f},                            // 20 s in
        {0.494f, 9.7f, 0.0062f}, {0.494f, 9.8f, 0.0f},                           // 40 f² = 9.76 s out
        {0.0f, 0.001f, 0.0f},                                                     // silent at once
    };
    for (const Case& c : cases) {
        settings.setParameter(ModLfoSettings::kFade, c.fade);
        lfo.start(&settings, false, false, kTicks, 120.0f, 0.0);
        // Adding 0.5 rounds to the nearest tick, so a product just under 1 still gives one tick.
        const int ticks = static_cast<int>(c.seconds * kTicks + 0.5f);
        for (int i = 0; i < ticks; ++i)
            lfo.next(120.0f);
        EXPECT_NEAR(lfo.getFadeGain(), c.expected, 0.002f) << "fade " << c.fade << " at " << c.seconds << " s";
    }
    // An instance that never fades ignores the setting.
    settings.setParameter(ModLfoSettings::kFade, 0.0f);
    lfo.start(&settings, false, true, kTicks, 120.0f, 0.0);
    lfo.next(120.0f);
    EXPECT_EQ(lfo.getFadeGain(), 1.0f);
}

TEST_F(StepFixture, WithoutSmoothingTheOutputIsTheShape) {
    settings.setParameter(ModLfoSettings::kFirstStep + 1, shapeOf(3)); // UP Hi: the phase itself
    loop(1, 1, 21);
    lfo.start(&settings, false, false, kTicks, 120.0f, 0.0);
    // next() returns the value at the phase before it advances, so each output equals the phase
    // read after the previous call. The 400 ticks reach 0.8 of the 500-tick step, short of a wrap.
    float phase = 0.0f;
    for (int i = 0; i < 400; ++i) {
        EXPECT_FLOAT_EQ(lfo.next(120.0f), phase) << i;
        phase = lfo.getPhase();
    }
}

TEST_F(StepFixture, RepeatModesAndLoopRange) {
    // "Off" plays steps 1..4 once, then holds.
    loop(4, 2, 0);
    // The other steps are constant 1, so the -1 read after the finish can only be step 4 being
    // held.
    settings.setParameter(ModLfoSettings::kFirstStep + 7, shapeOf(2)); // step 4 is CNST Lo
    lfo.start(&settings, false, false, kTicks, 120.0f, 0.0);
    EXPECT_EQ(visit(3000), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(lfo.isFinished());
    EXPECT_FLOAT_EQ(lfo.next(120.0f), -1.0f);
    // "3" plays the range three times, then on to the step count.
    loop(4, 2, 2);
    lfo.start(&settings, false, false, kTicks, 120.0f, 0.0);
    // Three passes of two steps plus steps 3 and 4 take eight beats, 4000 ticks, so the run
    // outlasts the sequence.
    EXPECT_EQ(visit(5000), (std::vector<int>{0, 1, 0, 1, 0, 1, 2, 3}));
    // "Inf" never finishes.
    loop(4, 2, 21);
    lfo.start(&settings, false, false, kTicks, 120.0f, 0.0);
    const std::vector<int> steps = visit(20000);
    EXPECT_FALSE(lfo.isFinished());
    for (const int s : steps)
        EXPECT_LT(s, 2);
    // A loop end past the step count finishes at the step count.
    loop(3, 5, 21);
    lfo.start(&settings, false, false, kTicks, 120.0f, 0.0);
    EXPECT_EQ(visit(3000), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(lfo.isFinished());
}

TEST_F(StepFixture, HeldLoopsUntilRelease) {
    loop(4, 2, 20);
    lfo.start(&settings, false, false, kTicks, 120.0f, 0.0);
    const std::vector<int> held = visit(10000);
    EXPECT_FALSE(lfo.isFinished());
    EXPECT_GT(held.size(), 10u);
    for (const int s : held)
        EXPECT_LT(s, 2);
    lfo.release();
    // Six beats leave room for a full pass of the range, two beats, and for steps 3 and 4 after
    // it.
    visit(3000);
    EXPECT_TRUE(lfo.isFinished());
}

TEST_F(StepFixture, SpeedIsSnappedAndLimited) {
    loop(16, 16, 21);
    struct Case {
        bool continuous;
        float amount;
        float expected;
    };
    // The speed factor is 1 + 32 |amount|, inverted for a negative amount: 0.07 gives 1 + 2.24 =
    // 3.24 and -2 gives 1/65. Without the continuous setting the result is snapped to the grid;
    // with it only the limits 0.02 and 50 apply.
    const Case cases[] = {
        {false, -1.0f, 1.0f},   // 1/33 is below the grid: 1
        {false, 1.0f, 32.0f},   // 33: the grid's top
        {false, 0.0625f, 3.0f}, // 3 on the grid
        {false, 0.07f, 3.0f},   // 3.24 down to 3
        {true, 2.0f, 50.0f},    // 65 limited to 50
        {true, -2.0f, 0.02f},   // 1/65 limited to 0.02
        {true, 0.0625f, 3.0f},
    };
    for (const Case& c : cases) {
        settings.setParameter(ModLfoSettings::kSpeedContinuous, c.continuous ? 1.0f : 0.0f);
        settings.setParameter(ModLfoSettings::kSpeed, 0.5f);
        lfo.start(&settings, false, false, kTicks, 120.0f, 0.0);
        lfo.setRateFactor(c.amount);
        lfo.next(120.0f);
        EXPECT_NEAR(lfo.getEffectiveSpeed(), c.expected, 1e-5f) << c.continuous << " " << c.amount;
        // After step advances (with drift) it stays inside the limits.
        settings.setParameter(ModLfoSettings::kSpeedDrift, 1.0f);
        for (int i = 0; i < 20000; ++i) {
            lfo.next(120.0f);
            ASSERT_GE(lfo.getEffectiveSpeed(), 0.02f);
            ASSERT_LE(lfo.getEffectiveSpeed(), 50.0f);
        }
        // The next case reads its speed against an exact value, so the drift has to be off again.
        settings.setParameter(ModLfoSettings::kSpeedDrift, 0.0f);
    }
}

TEST_F(StepFixture, BeatSyncStartsAtThePositionModuloTheLoop) {
    settings.setParameter(ModLfoSettings::kTriggerMode, 1.0f / 3.0f);
    loop(4, 4, 21); // four one-beat steps: a four-beat loop
    // All three leave 1.5 after division by the four-beat loop: the second step, halfway through.
    for (const double position : {1.5, 9.5, 401.5}) {
        lfo.start(&settings, false, false, kTicks, 120.0f, position);
        EXPECT_EQ(lfo.getStep(), 1) << position;
        EXPECT_NEAR(lfo.getPhase(), 0.5f, 1e-4f) << position;
    }
    // In milliseconds: 120 bpm, 2.5 beats = 1250 ms; steps of 505 ms (x = 0.5).
    settings.setParameter(ModLfoSettings::kSync, 0.0f);
    for (int s = 0; s < 4; ++s)
        settings.setParameter(ModLfoSettings::kFirstStep + 2 * s, 0.5f);
    lfo.start(&settings, false, false, kTicks, 120.0f, 2.5 + 4.0 * 8.0);
    // 34.5 beats = 17250 ms, 1090 ms into the 2020 ms loop: step 3, 80 ms in.
    EXPECT_EQ(lfo.getStep(), 2);
    EXPECT_NEAR(lfo.getPhase(), 80.0f / 505.0f, 1e-3f);
}

TEST(ModLfoShapes, ValuesAtBreakpoints) {
    const float s = 0.691963f; // (64/21) S(0.25)
    struct Case {
        int shape;
        float x;
        float value;
    };
    // At the middle, shapes 9 to 11 read as one curve in three ranges: s, s - 1 and 2s - 1. Shapes
    // 21 to 24 switch level between x = 0.1 and 0.2, and 25 to 28 between 0.2 and 0.3. Numbers
    // outside the table, such as 29 and -1, give 0.
    const Case cases[] = {
        {0, 0.5f, 0.0f},       {1, 0.5f, 1.0f},       {2, 0.5f, -1.0f},       {3, 0.5f, 0.5f},
        {4, 0.5f, -0.5f},      {5, 0.0f, -1.0f},      {5, 1.0f, 1.0f},        {6, 0.25f, 0.75f},
        {7, 0.25f, -0.25f},    {8, 0.0f, 1.0f},       {9, 0.5f, s},           {9, 1.0f, 1.0f},
        {10, 0.5f, s - 1.0f},  {11, 0.5f, 2 * s - 1}, {12, 0.0f, 1.0f},       {12, 0.5f, s},
        {13, 1.0f, -1.0f},     {14, 0.5f, 2 * s - 1}, {15, 0.0f, 1.0f},       {15, 0.5f, 1 - s},
        {16, 0.5f, -s},        {17, 1.0f, -1.0f},     {18, 0.0f, 0.0f},       {18, 0.5f, 1 - s},
        {19, 1.0f, 0.0f},      {20, 0.5f, 1 - 2 * s}, {21, 0.1f, 1.0f},       {21, 0.2f, 0.0f},
        {22, 0.1f, 1.0f},      {22, 0.2f, -1.0f},     {23, 0.1f, -1.0f},      {23, 0.2f, 0.0f},
        {24, 0.1f, -1.0f},     {24, 0.2f, 1.0f},      {25, 0.2f, 1.0f},       {25, 0.3f, 0.0f},
        {26, 0.2f, 1.0f},      {26, 0.3f, -1.0f},     {27, 0.2f, -1.0f},      {27, 0.3f, 0.0f},
        {28, 0.2f, -1.0f},     {28, 0.3f, 1.0f},      {29, 0.5f, 0.0f},       {-1, 0.5f, 0.0f},
        {1000, 0.1f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ModLfoSettings::shapeValue(c.shape, c.x), c.value, 1e-5f) << c.shape << " at " << c.x;
}

TEST(ModLfoSettings, ConversionsAndTypes) {
    ModLfoSettings s;
    // One row fills both lengths, in beats and in milliseconds, so sync can be switched without
    // writing the step again.
    s.setParameter(ModLfoSettings::kFirstStep, lengthOf(22)); // 8/4
    EXPECT_FLOAT_EQ(s.steps[0].beats, 8.0f);
    EXPECT_FLOAT_EQ(s.steps[0].millis, 1000.0f);
    s.setParameter(ModLfoSettings::kFirstStep + 1, 1.0f);
    EXPECT_EQ(s.steps[0].shape, 28);
    s.setParameter(ModLfoSettings::kSmooth, 0.0f);
    EXPECT_FLOAT_EQ(s.smooth, 50.0f);
    s.setParameter(ModLfoSettings::kSpeedContinuous, 0.0f);
    s.setParameter(ModLfoSettings::kSpeed, 0.0f);
    EXPECT_FLOAT_EQ(s.speed, 1.0f / 32.0f);
    EXPECT_EQ(s.getParameterType(2, false), &ModLfoSettings::speedType(false));
    s.setParameter(ModLfoSettings::kSync, 0.0f);
    ASSERT_NE(s.getParameterType(12, false), nullptr);
    EXPECT_STREQ(s.getParameterType(12, false)->getUnit(), "ms");
    // Some rows have no type here, so a caller has to check for null.
    EXPECT_EQ(s.getParameterType(13, false), nullptr);
    char text[72];
    s.getParameterType(0, true)->valueText(text, sizeof text, 3.0f / 16.0f);
    EXPECT_STREQ(text, "Sine");
    s.getParameterType(0, false)->valueText(text, sizeof text, 3.0f / 16.0f);
    EXPECT_STREQ(text, "C");
    // The two ends differ: a value far below the grid gives 1, one above it gives the top, 32.
    EXPECT_EQ(ModLfoSettings::snapToGrid(0.01f), 1.0f);
    EXPECT_EQ(ModLfoSettings::snapToGrid(100.0f), 32.0f);
}

} // namespace ZORV_TEST_FILE

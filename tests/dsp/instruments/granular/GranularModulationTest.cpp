// Granular modulation: the matrix slots (None adds nothing, the "Bipolar" centre adds 0), the
// random generators (note-on hold, per-tick draws, skew and boolean distributions), the LFO's
// pitch stepper, fade and delay.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "dsp/instruments/granular/GranularModulation.h"
#include "tests/dsp/instruments/granular/GranularTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace zorv::test::granular;
using Vantor::Q6Z::Granular::GranularLfo;
using Vantor::Q6Z::Granular::granularRandomDraw;
using Vantor::Q6Z::Granular::granularTypes;
using Vantor::Q6Z::Granular::ModulationTargetHandler;

// Slot 1 from mod wheel (or `source`) to the cutoff row, enabled.
void routeSlot1(GranularRig& rig, int source, int type, float minimum, float maximum) {
    rig.choose(Rows::slotRow(1, Rows::kSlotSource), source);
    rig.choose(Rows::slotRow(1, Rows::kSlotTarget), Rows::kCutoff);
    rig.choose(Rows::slotRow(1, Rows::kSlotType), type);
    // The slot's scale and amount rows are left alone here; the expected values take their
    // defaults as a factor of 1.
    rig.set(Rows::slotRow(1, Rows::kSlotMin), minimum);
    rig.set(Rows::slotRow(1, Rows::kSlotMax), maximum);
    rig.set(Rows::slotRow(1, Rows::kSlotEnabled), 1.0f);
}

TEST(GranularMatrix, SlotsAddScaledSourceValues) {
    const struct {
        int source;
        int type;
        float minimum, maximum;
        float expected;
    } cases[] = {
        {0, 0, 0.0f, 1.0f, 0.0f},  // None adds nothing
        {1, 2, 0.2f, 0.8f, 0.0f},  // Bipolar at the source's centre
        {1, 0, 0.2f, 0.8f, 0.5f},  // Positive: 0.2 + 0.6 · 0.5
        {1, 1, 0.0f, 1.0f, -0.5f}, // Negative
        {1, 3, 0.0f, 1.0f, -0.5f}, // Reversed
    };
    for (const auto& c : cases) {
        GranularRig rig;
        // The wheel at half is the centre of its range, so Bipolar gives 0 whatever the limits,
        // and Negative over 0 to 1 gives −0.5.
        rig.set(Rows::kModWheel, 0.5f);
        routeSlot1(rig, c.source, c.type, c.minimum, c.maximum);
        rig.noteOn(60);
        rig.render(128);
        EXPECT_NEAR(rig.voice().offset(Rows::kCutoff), c.expected, 1e-6f) << c.source << " " << c.type;
        // The other rows are compared exactly with 0: a slot may move its target row and none of
        // its neighbours.
        for (int row = 0; row < 72; ++row) {
            if (row != Rows::kCutoff) {
                ASSERT_EQ(rig.voice().offset(row), 0.0f) << row;
            }
        }
    }
    GranularRig rig; // scale "/10" and amount 0.5
    rig.set(Rows::kModWheel, 1.0f);
    routeSlot1(rig, 1, 0, 0.0f, 1.0f);
    rig.choose(Rows::slotRow(1, Rows::kSlotScale), 1);
    rig.set(Rows::amountRow(1), 0.5f);
    rig.noteOn(60);
    rig.render(128);
    // Wheel 1 maps to 1 over the range 0 to 1; "/10" makes it 0.1 and the amount 0.5 halves that
    // to 0.05.
    EXPECT_NEAR(rig.voice().offset(Rows::kCutoff), 0.05f, 1e-6f);
}

TEST(GranularRandom, NoteOnModeHoldsOneDrawPerNote) {
    for (const bool noteOn : {true, false}) {
        GranularRig rig;
        rig.set(Rows::randomNoteOnRow(1), noteOn ? 1.0f : 0.0f);
        rig.noteOn(60);
        std::set<float> values;
        for (int tick = 0; tick < 20; ++tick) {
            // 64 samples are one modulation tick, so each pass reads one tick's value. The set
            // merges equal values: a held draw leaves one entry, and 20 entries need every tick's
            // draw to be different.
            rig.render(64);
            values.insert(rig.voice().source(ModulationTargetHandler::kRandom1));
        }
        EXPECT_EQ(values.size(), noteOn ? 1u : 20u);
    }
}

TEST(GranularRandom, SkewHalfIsUniformAndBooleanModeEven) {
    // A fixed random state makes the counts below the same on every run.
    Vantor::Q6Z::fastRandomSetState(2024);
    constexpr int kDraws = 100000;
    int bins[10] = {};
    int ones = 0;
    for (int i = 0; i < kDraws; ++i) {
        const float v = granularRandomDraw(0.5f, false);
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
        // The clamp keeps the index inside the ten bins even if the product came out as 10.
        ++bins[std::min(9, static_cast<int>(v * 10.0f))];
        const float b = granularRandomDraw(0.5f, true);
        ASSERT_TRUE(b == 0.0f || b == 1.0f);
        ones += b == 1.0f ? 1 : 0;
    }
    // Each bin expects 10000 within 1000, about ten standard deviations; the boolean count expects
    // 50000 within 1000, about six.
    for (const int n : bins)
        EXPECT_NEAR(n, kDraws / 10, kDraws / 100);
    EXPECT_NEAR(ones, kDraws / 2, kDraws / 100);
    // Positive skew favours high values, negative skew low ones.
    double high = 0.0, low = 0.0;
    for (int i = 0; i < 10000; ++i) {
        high += granularRandomDraw(1.0f, false);
        low += granularRandomDraw(0.0f, false);
    }
    EXPECT_GT(high / 10000.0, 0.7);
    EXPECT_LT(low / 10000.0, 0.3);
}

TEST(GranularLfoShapes, PitchStepperAlternatesPerHalfCycle) {
    GranularLfo lfo;
    lfo.steps[0] = 0.2f;
    lfo.steps[1] = 0.8f;
    lfo.stepCount = 2.0f;
    // 1/16 is exact in binary, so adding it up reaches the half and the full cycle without
    // rounding: the step changes at tick 8, and the second cycle begins on step 0 again.
    lfo.start(GranularLfo::kPitchStepper, false, 1.0f / 16.0f, 0, 0); // 16 ticks a cycle
    for (int cycle = 0; cycle < 2; ++cycle)
        for (int t = 0; t < 16; ++t)
            EXPECT_FLOAT_EQ(lfo.tick(), t < 8 ? 0.2f : 0.8f) << cycle << " " << t;
}

TEST(GranularLfoShapes, RampZeroStartsAtFullDepthAndDelayHoldsZero) {
    GranularLfo lfo;
    lfo.start(GranularLfo::kSine, false, 0.01f, 0, 0);
    EXPECT_FLOAT_EQ(lfo.tick(), 0.5f); // the sine's start at full depth
    // Only the last argument differs from the start above, so the 0 comes from the fade: the sine
    // itself still begins at 0.5.
    lfo.start(GranularLfo::kSine, false, 0.01f, 0, 10);
    EXPECT_FLOAT_EQ(lfo.tick(), 0.0f); // fading in from 0

    // "Delay" 0.5 s at 44.1 kHz: 344 ticks of 0 through a voice.
    const auto& type = granularTypes().lfoTime;
    // Bisection for the row value that gives 0.5 s; it relies on the mapping rising with the row.
    // Sixty halvings go past float resolution, after which the bounds no longer move.
    float lo = 0.0f, hi = 1.0f;
    for (int i = 0; i < 60; ++i) {
        const float mid = 0.5f * (lo + hi);
        (type.normalisedToPlain(mid) < 0.5f ? lo : hi) = mid;
    }
    // The upper bound is the side that never maps below 0.5 s: 0.5 · 44100 / 64 is 344.5, which
    // the cast cuts to 344.
    const float x = hi;
    const auto expected = static_cast<int>(type.normalisedToPlain(x) * 44100.0f / 64.0f);
    ASSERT_EQ(expected, 344);
    GranularRig rig;
    rig.set(Rows::lfoRow(1, Rows::kLfoDelay), x);
    rig.noteOn(60);
    rig.render(1); // note start; its first tick comes 64 samples on
    int zeros = 0;
    // The limit of 400 ends the loop even if the LFO never leaves 0; the count would then be 400
    // and the check below fails.
    for (int tick = 0; tick < 400; ++tick) {
        rig.render(64);
        if (rig.voice().source(ModulationTargetHandler::kLfo1) != 0.0f)
            break;
        ++zeros;
    }
    EXPECT_EQ(zeros, 344);
}

TEST(GranularLfoShapes, OneShotHoldsItsLastOutput) {
    GranularLfo lfo;
    lfo.start(GranularLfo::kRampUp, true, 0.25f, 0, 0); // 4 ticks a cycle
    float last = 0.0f;
    for (int t = 0; t < 4; ++t)
        last = lfo.tick();
    // Eight more ticks would be two further cycles for a repeating ramp, so any restart would show
    // as a changed value.
    for (int t = 0; t < 8; ++t)
        EXPECT_FLOAT_EQ(lfo.tick(), last);
    EXPECT_TRUE(lfo.finished);
}

} // namespace ZORV_TEST_FILE

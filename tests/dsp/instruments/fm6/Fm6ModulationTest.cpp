// The FM synth's modulation matrix and modulators: combination types, the partial pass, the
// note-start pass, shapers, LFO shapes and rate, ramps and note counters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/instruments/fm6/Fm6Modulation.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace fm6 = Vantor::Q6Z::FM6;
using fm6::Fm6ModBuffer;
using fm6::Fm6ModSlot;

struct Fm6MatrixFixture {
    Fm6ModBuffer buffer{};
    Fm6ModSlot slots[32];
    Fm6MatrixFixture() {
        for (Fm6ModSlot& s : slots)
            s.enabled = false;
        for (float& a : buffer.amounts)
            a = 1.0f;
    }
    Fm6ModSlot& slot(int j, int source, int target, int type, float amount = 1.0f) {
        slots[j].enabled = true;
        slots[j].source = source;
        slots[j].target = target;
        slots[j].type = type;
        buffer.amounts[j] = amount;
        return slots[j];
    }
};

TEST(Fm6Modulation, CombinationTypesOnOneTarget) {
    Fm6MatrixFixture f;
    f.slot(0, 1, 40, 1); // "Unipolar", amount 1, range 0..1
    for (float x : {0.0f, 0.25f, 1.0f}) {
        f.buffer.sources[1] = x;
        fm6::fm6MatrixPass(f.buffer, f.slots, true, false, nullptr);
        EXPECT_FLOAT_EQ(f.buffer.modulated(40, 0.8f), 0.8f * x) << x;
    }
    // Two "Bipolar" slots of 0.5 with sources at 1 add +1.0: clamped to 1.
    f.slot(1, 2, 41, 0, 0.5f);
    f.slot(2, 3, 41, 0, 0.5f);
    f.buffer.sources[2] = f.buffer.sources[3] = 1.0f;
    fm6::fm6MatrixPass(f.buffer, f.slots, true, false, nullptr);
    EXPECT_FLOAT_EQ(f.buffer.offsets[41], 1.0f);
    EXPECT_FLOAT_EQ(f.buffer.modulated(41, 0.3f), 1.0f);
    // "Bipolar (scaled)" pulls towards 0.5, "Unipolar (reverse)" towards 1 as o falls.
    f.slot(3, 4, 42, 2, 1.0f);
    f.slot(4, 5, 43, 3, 1.0f);
    f.buffer.sources[4] = f.buffer.sources[5] = 0.0f;
    fm6::fm6MatrixPass(f.buffer, f.slots, true, false, nullptr);
    EXPECT_FLOAT_EQ(f.buffer.modulated(42, 0.9f), 0.5f);
    EXPECT_FLOAT_EQ(f.buffer.modulated(43, 0.2f), 1.0f);
}

TEST(Fm6Modulation, PartialAndNoteStartPassesSkipTheirTargetsAndSources) {
    Fm6MatrixFixture f;
    f.slot(0, 1, 220, 0, 0.5f); // "Sample Decay/Release": full passes only
    f.slot(1, 1, 217, 0, 0.5f); // "Sample Transpose": every pass
    f.slot(2, 27, 30, 0, 0.5f); // LFO 1: not known at note start
    f.slot(3, 29, 31, 0, 0.5f); // note: known at note start
    f.buffer.sources[1] = f.buffer.sources[27] = f.buffer.sources[29] = 1.0f;
    float meters[32] = {};
    fm6::fm6MatrixPass(f.buffer, f.slots, true, true, meters);
    EXPECT_FLOAT_EQ(f.buffer.offsets[220], 0.5f);
    EXPECT_FLOAT_EQ(f.buffer.offsets[30], 0.0f);
    EXPECT_FLOAT_EQ(f.buffer.offsets[31], 0.5f);
    EXPECT_FLOAT_EQ(meters[3], 1.0f);
    f.buffer.sources[1] = 0.0f;
    fm6::fm6MatrixPass(f.buffer, f.slots, false, false, nullptr);
    EXPECT_FLOAT_EQ(f.buffer.offsets[220], 0.5f);  // kept from the full pass
    EXPECT_FLOAT_EQ(f.buffer.offsets[217], -0.5f); // follows the source
    EXPECT_FLOAT_EQ(f.buffer.offsets[30], 0.5f);
}

TEST(Fm6Modulation, ShapersAndShapingAmount) {
    const struct {
        int shaper;
        float x;
        float y;
    } cases[] = {{0, 0.3f, 0.3f},      {1, 0.5f, 0.25f},  {2, 0.5f, 0.125f}, {3, 0.5f, 0.75f},
                 {4, 0.5f, 0.875f},    {5, 0.25f, 0.5f},  {6, 0.125f, 0.5f}, {7, 0.5f, 0.5f},
                 {7, 0.25f, 0.15625f}, {9, 0.2f, 1.0f},   {10, 0.5f, 0.0f},  {11, 0.7f, 1.0f},
                 {12, 0.25f, 1.0f},    {13, 0.74f, 1.0f}, {14, 0.75f, 1.0f}, {14, 0.7f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(fm6::fm6Shape(c.shaper, c.x), c.y, 1e-6f) << c.shaper << " " << c.x;
    EXPECT_NEAR(fm6::fm6Shape(8, 0.25f), fm6::fm6Shape(7, fm6::fm6Shape(7, 0.25f)), 1e-7f);
    Fm6MatrixFixture f;
    Fm6ModSlot& s = f.slot(0, 1, 50, 0, 1.0f);
    s.shaper = 1;
    s.shapingAmount = 0.5f;
    f.buffer.sources[1] = 0.5f;
    float meters[32] = {};
    fm6::fm6MatrixPass(f.buffer, f.slots, true, false, meters);
    EXPECT_FLOAT_EQ(meters[0], 0.375f); // halfway between 0.5 and 0.25
}

TEST(Fm6Modulation, LfoShapesAndRate) {
    // A 2 Hz ramp at 44.1 kHz: 2 cycles per second of control periods.
    fm6::Fm6Lfo lfo;
    fm6::fm6LfoSettings(lfo, 0, 2.0f, 0.0f, 1.0f, 44100.0f);
    int wraps = 0;
    float previous = fm6::fm6LfoAdvance(lfo);
    for (int i = 1; i < 44100 * 4 / 64; ++i) {
        const float v = fm6::fm6LfoAdvance(lfo);
        wraps += v < previous ? 1 : 0;
        previous = v;
    }
    EXPECT_NEAR(wraps, 8, 1);

    // "RND1" holds each value for a cycle; "RND2" moves from the previous value to the new one.
    fm6::Fm6Lfo rnd;
    fm6::fm6LfoSettings(rnd, 5, 44100.0f / 64.0f / 8.0f, 0.0f, 1.0f, 44100.0f); // 8 periods a cycle
    std::vector<float> held;
    for (int i = 0; i < 32; ++i)
        held.push_back(fm6::fm6LfoAdvance(rnd));
    int changes = 0;
    for (size_t i = 1; i < held.size(); ++i)
        changes += held[i] != held[i - 1] ? 1 : 0;
    EXPECT_LE(changes, 4);
    fm6::Fm6Lfo glide;
    fm6::fm6LfoSettings(glide, 6, 44100.0f / 64.0f / 8.0f, 0.0f, 1.0f, 44100.0f);
    for (int i = 0; i < 9; ++i)
        fm6::fm6LfoAdvance(glide);
    const float from = glide.previousRandom;
    const float to = glide.random;
    // Within the cycle the value moves in equal steps from the previous towards the current one.
    const float a = fm6::fm6LfoAdvance(glide);
    const float b = fm6::fm6LfoAdvance(glide);
    const float c = fm6::fm6LfoAdvance(glide);
    EXPECT_NEAR(b - a, c - b, 1e-5f);
    EXPECT_NEAR(b - a, (to - from) / 8.0f, 1e-5f);

    // Delay and fade-in of a voice LFO.
    fm6::Fm6Lfo delayed;
    fm6::fm6LfoSettings(delayed, 4, 1.0f, 0.0f, 1.0f, 44100.0f);
    fm6::fm6LfoStart(delayed, 2, 4);
    EXPECT_EQ(fm6::fm6LfoAdvance(delayed), 0.0f);
    EXPECT_EQ(fm6::fm6LfoAdvance(delayed), 0.0f);
    // The fade over 4 periods starts at its start level: square high at 0, 1/4, 1/2, 3/4, then 1.
    for (float fade : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f})
        EXPECT_FLOAT_EQ(fm6::fm6LfoAdvance(delayed), fade * 0.5f + 0.5f);

    // A global LFO after prepare: the centre value for one period, then full level at once.
    fm6::Fm6Lfo global;
    fm6::fm6LfoSettings(global, 4, 1.0f, 0.0f, 1.0f, 44100.0f);
    fm6::fm6LfoReset(global);
    EXPECT_FLOAT_EQ(fm6::fm6LfoAdvance(global), 0.5f);
    EXPECT_FLOAT_EQ(fm6::fm6LfoAdvance(global), 1.0f);
}

TEST(Fm6Modulation, RampsAndNoteCounters) {
    fm6::Fm6Ramp ramp;
    fm6::fm6RampStart(ramp, 4);
    const float linear[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (float expected : linear)
        EXPECT_FLOAT_EQ(fm6::fm6RampAdvance(ramp, 0.5f), expected);
    fm6::fm6RampStart(ramp, 2);
    EXPECT_FLOAT_EQ(fm6::fm6RampAdvance(ramp, 1.0f), 1.0f - 0.0625f); // k = 1: 1 - (1 - L)^4 at L 0.5
    fm6::fm6RampStart(ramp, 0);
    EXPECT_FLOAT_EQ(fm6::fm6RampValue(ramp), 1.0f);

    fm6::Fm6NoteCounter pingPong{3, 0.0f, 0.5f, 2};
    const float expected[] = {0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.5f};
    for (float e : expected)
        EXPECT_FLOAT_EQ(fm6::fm6NoteCounterNext(pingPong, 0.0f), e);
    fm6::Fm6NoteCounter wrap{2, 0.0f, 1.0f, 0};
    for (float e : {0.0f, 1.0f, 0.0f, 1.0f})
        EXPECT_FLOAT_EQ(fm6::fm6NoteCounterNext(wrap, 0.0f), e);
    fm6::Fm6NoteCounter random{5, 0.0f, 0.25f, 1};
    fm6::fm6NoteCounterNext(random, 0.5f);
    EXPECT_FLOAT_EQ(random.value, 0.5f); // round(4 x 0.5) x 0.25
    fm6::fm6NoteCounterNext(random, 0.3f);
    EXPECT_FLOAT_EQ(random.value, 0.25f); // round(1.2) = 1
}

} // namespace ZORV_TEST_FILE

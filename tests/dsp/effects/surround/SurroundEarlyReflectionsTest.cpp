/*
 * Checks a five-channel early-reflection unit that delays its input in place and writes the
 * reflections to a second set of buffers. Settings take one of two routes: with deferral off they
 * can be read back at once, otherwise they wait as a request until the silent point of a fade that
 * only advances while blocks are processed. The tests of immediate settings compare tap positions,
 * delays and impulse outputs with computed values. The fade tests step the unit one sample at a
 * time to catch the moment of the switch. The last test checks the room-model table alone, without
 * a unit.
 */
#include "dsp/effects/surround/SurroundEarlyReflections.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "dsp/effects/surround/SurroundRoomModels.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// Five delayed-path and five reflection buffers; the reflections start at `fill`.
struct ReflectionBuffers {
    // process() takes arrays of raw pointers, so these vectors must keep their size once the
    // constructor has stored their data(). A copied struct would still point into the vectors of
    // the original.
    std::array<std::vector<float>, 5> io, echoes;
    std::array<float*, 5> ioPointers{}, echoPointers{};
    ReflectionBuffers(size_t frames, float fill) {
        for (size_t c = 0; c < 5; ++c) {
            io[c].assign(frames, 0.0f);
            echoes[c].assign(frames, fill);
            ioPointers[c] = io[c].data();
            echoPointers[c] = echoes[c].data();
        }
    }
    void run(SurroundEarlyReflections& unit) {
        unit.process(ioPointers.data(), echoPointers.data(), static_cast<int64_t>(io[0].size()));
    }
};

// Runs one-sample blocks until `done` holds; answers the blocks run (−1 after `limit`).
template <class Done>
int blocksUntil(SurroundEarlyReflections& unit, Done done, int limit = 5000) {
    // Blocks of one sample let the condition be tested after each frame, so a switch at the silent
    // point is seen before the fade-in has moved on. At least one block runs before the first test
    // of the condition.
    ReflectionBuffers one(1, 0.0f);
    for (int n = 1; n <= limit; ++n) {
        one.run(unit);
        if (done())
            return n;
    }
    return -1;
}

} // namespace

TEST(SurroundEarlyReflectionsTest, LinesHoldHalfASecondWithA32kFloor) {
    // The expected lengths are half the rate plus two samples: 44100 / 2 + 2 = 22052. The 8 kHz
    // case is raised to 32 kHz first, giving 32000 / 2 + 2 = 16002.
    for (const auto& [rate, length] :
         {std::pair{8000.0f, 16002}, std::pair{44100.0f, 22052}, std::pair{48000.0f, 24002}}) {
        SurroundEarlyReflections unit;
        unit.setSampleRate(rate);
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(length, unit.channel(c).getLength()) << rate;
    }
}

TEST(SurroundEarlyReflectionsTest, PreDelayOfOneIs10980SamplesAt44k) {
    SurroundEarlyReflections unit;
    // Without deferral the setter's result can be read straight back. With it, the new delay would
    // wait for a fade that needs processed blocks.
    unit.setDeferred(false);
    unit.setPreDelay(1.0f);
    EXPECT_EQ(10980, unit.channel(3).preDelay);
    // The block must be longer than the delay, or the impulse written at frame 0 would not come
    // out within it: 11000 frames leave index 10980 inside.
    ReflectionBuffers block(11000, 0.0f);
    block.io[2][0] = 1.0f;
    block.run(unit);
    EXPECT_EQ(1.0f, block.io[2][10980]);
    // A zero just before the impulse, together with an exact 1.0 on it, shows a whole-sample delay
    // with no interpolation between neighbours.
    EXPECT_EQ(0.0f, block.io[2][10979]);
    // Settings beyond the line are limited to its last index.
    unit.setDirectDelay(5.0f);
    EXPECT_EQ(unit.channel(0).maximumIndex(), unit.channel(0).reverbDelay);
    unit.setPreDelay(-1.0f);
    EXPECT_EQ(0, unit.channel(0).preDelay);
}

TEST(SurroundEarlyReflectionsTest, TapsFollowTheModelAndTheSize) {
    struct Case {
        int model;
        float size;
    };
    // The sizes give time factors of 1, 0.01, 0.505 and 1. For the first time of model 1, 0.008271
    // s × 44100 = 364.75 becomes tap 364 at size 1 and 3.65 becomes tap 3 at size 0.
    for (const Case c : {Case{1, 1.0f}, Case{1, 0.0f}, Case{13, 0.5f}, Case{15, 1.0f}}) {
        SurroundEarlyReflections unit;
        unit.setDeferred(false);
        unit.setRoomModel(c.model);
        unit.setSize(c.size);
        const SurroundRoomModel* model = surroundRoomModel(c.model);
        // The loops below dereference the model, so a missing one has to end the test here.
        ASSERT_NE(nullptr, model);
        for (int ch = 0; ch < 5; ++ch)
            for (int k = 0; k < 8; ++k) {
                // Size 0 squeezes every reflection to 1 % of its time.
                const auto expected = static_cast<int32_t>(model->times[ch][k] * 44100.0f * (0.99f * c.size + 0.01f));
                // The cast drops the fraction instead of rounding. The comparison is exact, so a
                // change to rounding in the unit would show up as taps one sample off.
                EXPECT_EQ(expected, unit.channel(ch).tapOffsets[static_cast<size_t>(k)]) << c.model << "/" << ch;
                EXPECT_EQ(model->gains[ch][k], unit.channel(ch).tapGains[static_cast<size_t>(k)]);
            }
    }
    // These literals pin the table itself. The loop above takes its expected values from the same
    // table and would not notice an altered entry.
    EXPECT_EQ(0.008271f, surroundRoomModel(1)->times[0][0]);
    EXPECT_EQ(-0.2629f, surroundRoomModel(1)->gains[1][7]);
    EXPECT_EQ(nullptr, surroundRoomModel(0));
    EXPECT_EQ(nullptr, surroundRoomModel(16));
}

TEST(SurroundEarlyReflectionsTest, ATapBeyondTheLineReadsItsOldestSample) {
    SurroundEarlyReflections unit;
    unit.setDeferred(false);
    unit.setRoomModel(1);
    // Size 1000 gives a factor of 990.01, so even the earliest reflection of model 1, at about 7.8
    // ms, would fall near 7.75 s, far past a line of half a second.
    unit.setSize(1000.0f);
    const int32_t last = unit.channel(0).maximumIndex();
    // One frame more than the last index, so that the impulse from frame 0 can still appear at
    // frame `last`.
    ReflectionBuffers block(static_cast<size_t>(last) + 1, 0.0f);
    block.io[0][0] = 1.0f;
    block.run(unit);
    float gains = 0.0f;
    for (const float g : surroundRoomModel(1)->gains[0])
        gains += g;
    for (int32_t i = 0; i < last; ++i)
        ASSERT_EQ(0.0f, block.echoes[0][static_cast<size_t>(i)]) << i;
    // All eight taps are limited to the same index, so they read the impulse together and the
    // output is the sum of their gains.
    EXPECT_FLOAT_EQ(gains, block.echoes[0][static_cast<size_t>(last)]);
}

// "Off" (or any model outside 1..15) takes effect at the silent point of the fade: from then on the
// reflection buffers keep what the caller passed while the delayed path keeps working.
TEST(SurroundEarlyReflectionsTest, AModelOutsideTheTableSwitchesReflectionsOffAfterTheFade) {
    SurroundEarlyReflections unit;
    unit.setRoomModel(3);
    // The first cycle has to finish before the next request; otherwise the fade seen below could
    // still belong to model 3.
    ASSERT_GT(blocksUntil(unit, [&] { return !unit.hasPendingChange(); }), 0);
    EXPECT_TRUE(unit.reflectionsOn());
    unit.setRoomModel(16);
    EXPECT_TRUE(unit.reflectionsOn());
    ASSERT_GT(blocksUntil(unit, [&] { return !unit.reflectionsOn(); }), 0);
    EXPECT_EQ(0.0f, unit.cycle().currentGain()) << "switched at exactly zero gain";
    ASSERT_GT(blocksUntil(unit, [&] { return !unit.hasPendingChange(); }), 0);

    // The fill of 7 marks untouched memory: silence from the unit would overwrite it with 0, while
    // a skipped write leaves it standing.
    ReflectionBuffers block(256, 7.0f);
    for (size_t c = 0; c < 5; ++c)
        block.io[c][10] = 0.5f;
    block.run(unit);
    for (size_t c = 0; c < 5; ++c) {
        EXPECT_EQ(0.5f, block.io[c][10]) << c;
        for (const float x : block.echoes[c])
            ASSERT_EQ(7.0f, x);
    }
}

// Only a fade switches the reflections off: from preparation on (no model) and through settings
// applied at once, model 0 writes zero reflections instead of leaving the buffers as passed.
TEST(SurroundEarlyReflectionsTest, NoModelWritesZeroReflectionsUntilAFadeSwitchesThemOff) {
    SurroundEarlyReflections unit;
    EXPECT_TRUE(unit.reflectionsOn());
    ReflectionBuffers fresh(64, 7.0f);
    fresh.io[1][0] = 1.0f;
    fresh.run(unit);
    EXPECT_EQ(1.0f, fresh.io[1][0]) << "dry path undelayed";
    for (const auto& echoes : fresh.echoes)
        for (const float x : echoes)
            ASSERT_EQ(0.0f, x);

    unit.setDeferred(false);
    // Model 4 comes first so that the following 0 really changes the model by the immediate route.
    unit.setRoomModel(4);
    unit.setRoomModel(0);
    EXPECT_TRUE(unit.reflectionsOn());
    ReflectionBuffers applied(64, 7.0f);
    applied.run(unit);
    for (const float x : applied.echoes[3])
        ASSERT_EQ(0.0f, x);
}

TEST(SurroundEarlyReflectionsTest, AChangeDuringTheFadeOutLandsAtItsSilentPointOneDuringTheFadeInCyclesAgain) {
    SurroundEarlyReflections unit;
    unit.setRoomModel(2);
    // Waiting until the level is below one half places the size change well inside the fade-out
    // that the model change started.
    ASSERT_GT(blocksUntil(unit, [&] { return unit.cycle().isFadingOut() && unit.cycle().level() < 0.5f; }), 0);
    unit.setSize(0.5f);
    // applied() leaves 0 at the first silent point. Its equality with requests() there shows that
    // one switch served both the model and the size.
    ASSERT_GT(blocksUntil(unit, [&] { return unit.cycle().applied() != 0; }), 0);
    EXPECT_EQ(unit.cycle().requests(), unit.cycle().applied());
    const int32_t applied = unit.channel(0).tapPositions[0];
    EXPECT_EQ(static_cast<int32_t>(surroundRoomModel(2)->times[0][0] * 44100.0f * (0.99f * 0.5f + 0.01f)), applied);

    // The silent point has just passed and the level is still low, so this wait ends early in the
    // fade-in.
    ASSERT_GT(blocksUntil(unit, [&] { return unit.cycle().level() < 0.5f; }), 0);
    unit.setSize(1.0f); // during the fade-in
    ASSERT_GT(blocksUntil(unit, [&] { return !unit.cycle().isFading(); }), 0);
    EXPECT_EQ(applied, unit.channel(0).tapPositions[0]) << "not before another cycle";
    // The later size reaches the taps only at the silent point of a second cycle, which starts
    // after the first fade-in is complete.
    ASSERT_GT(blocksUntil(unit, [&] { return unit.channel(0).tapPositions[0] != applied; }), 0);
}

TEST(SurroundEarlyReflectionsTest, TheModelTableKeepsEachModelsRanges) {
    // Earliest and latest times (ms) and the gain range of each model.
    const float ranges[15][4] = {
        {7.833f, 34.708f, -0.384f, 0.996f},  {17.771f, 49.021f, -0.475f, 0.772f}, {10.729f, 42.0f, -0.634f, 1.302f},
        {22.063f, 45.0f, -0.754f, 1.231f},   {19.021f, 46.917f, -0.423f, 0.73f},  {19.333f, 53.396f, -0.559f, 0.736f},
        {13.417f, 57.896f, -0.619f, 0.821f}, {24.229f, 57.688f, -0.321f, 1.388f}, {23.021f, 45.125f, -0.557f, 0.596f},
        {19.708f, 51.875f, -0.48f, 0.683f},  {28.396f, 56.938f, -0.533f, 0.95f},  {26.021f, 59.125f, -0.364f, 0.995f},
        {20.083f, 109.771f, -0.713f, 0.72f}, {23.625f, 50.708f, -0.571f, 0.766f}, {18.375f, 51.125f, -0.601f, 0.782f}};
    // Model numbers start at 1 and the rows of `ranges` at 0, hence the m − 1 below.
    for (int m = 1; m <= 15; ++m) {
        const SurroundRoomModel& model = *surroundRoomModel(m);
        // The seeds lie outside what they search for: times stay below 1 s, and each model has a
        // gain below 1 and one above −1, so a table entry replaces each seed.
        float tMin = 1.0f, tMax = 0.0f, gMin = 1.0f, gMax = -1.0f;
        for (int c = 0; c < 5; ++c)
            for (int k = 0; k < 8; ++k) {
                tMin = std::min(tMin, model.times[c][k]);
                tMax = std::max(tMax, model.times[c][k]);
                gMin = std::min(gMin, model.gains[c][k]);
                gMax = std::max(gMax, model.gains[c][k]);
            }
        const float* r = ranges[m - 1];
        EXPECT_NEAR(r[0], tMin * 1000.0f, 1e-3f) << m;
        EXPECT_NEAR(r[1], tMax * 1000.0f, 1e-3f) << m;
        EXPECT_FLOAT_EQ(r[2], gMin) << m;
        EXPECT_FLOAT_EQ(r[3], gMax) << m;
    }
}

} // namespace ZORV_TEST_FILE

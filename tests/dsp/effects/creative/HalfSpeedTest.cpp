// The half speed on its own stream: the replay read and mix law it shares with the stutter, the
// tempo it works at (slow and unusable tempos), the slowed loop and its restarts on the grid, a
// boundary skipped after an off-grid restart, the loop fade capped at half a loop, the fade to
// dry when switched off, and calls longer than its work buffers.
#include "dsp/effects/creative/HalfSpeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/core/helpers/ReplayRead.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using HalfRig = zorv::test::LibraryEffectRig<HalfSpeed>;

// Normalised value of option `index` of a list whose last index is `last`.
float optionOf(int index, int last) {
    return static_cast<float>(index) / static_cast<float>(last);
}

// Song positions (beats) at which the loop restarted while `signal` was rendered in blocks of
// `block`: the read offset falls back at a restart.
std::vector<double> restartPositions(HalfRig& rig, size_t frames, int block) {
    std::vector<double> at;
    for (size_t done = 0; done < frames; done += static_cast<size_t>(block)) {
        const float before = rig.effect.readOffset();
        rig.run(StereoSignal::sine(static_cast<size_t>(block), 440.0, 0.5f, rig.rate()), block);
        const float after = rig.effect.readOffset();
        if (after < before) {
            // The offset grows by the read step per frame after the restart.
            const double framesAfter = after / 0.5;
            at.push_back(rig.position - framesAfter * rig.stream.beatsPerSample);
        }
    }
    return at;
}

} // namespace

TEST(ReplayRead, AreaInterpolationGivesTwiceTheLevelAndTheMixLawHalvesIt) {
    // A constant ring reads back at twice its value at any fraction and step.
    std::vector<float> ring(8 + 3, 0.3f);
    for (const float offset : {0.0f, 0.25f, 2.5f, 6.9f})
        for (const float step : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
            EXPECT_NEAR(0.6f, replayRead(ring.data(), 3, 8, offset, step), 1e-6f) << offset << " " << step;
    // Step 0.5 at a whole offset: 2 × (0.75 a + 0.25 b).
    std::vector<float> ramp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2};
    EXPECT_FLOAT_EQ(2.0f * (0.75f * 3.0f + 0.25f * 4.0f), replayRead(ramp.data(), 2, 8, 0.0f, 0.5f));
    // Offsets past the end wrap; a read never leaves the ring.
    EXPECT_FLOAT_EQ(replayRead(ramp.data(), 0, 8, 2.0f, 0.5f), replayRead(ramp.data(), 7, 8, 4.0f, 0.5f));
    EXPECT_TRUE(std::isfinite(replayRead(ramp.data(), 8, 8, -3.0f, 0.5f)));

    struct MixCase {
        float x, wet, dry;
    };
    for (const MixCase c : {MixCase{0.0f, 0.0f, 1.0f}, MixCase{0.5f, 0.375f, 0.75f}, MixCase{1.0f, 0.5f, 0.0f}}) {
        EXPECT_FLOAT_EQ(c.wet, replayMix(c.x).wet);
        EXPECT_FLOAT_EQ(c.dry, replayMix(c.x).dry);
    }
}

TEST(HalfSpeed, WorksAtTwiceASlowTempoAndKeepsTheLastValidTempo) {
    HalfRig rig(44100.0f, 128, 40.0);
    // Before the first update: multiplier 1.
    EXPECT_EQ(1.0, rig.effect.tempoMultiplier());
    rig.setTempo(40.0);
    EXPECT_DOUBLE_EQ(80.0, rig.effect.workingTempo());
    EXPECT_DOUBLE_EQ(2.0, rig.effect.tempoMultiplier());
    rig.setTempo(12.0);
    EXPECT_DOUBLE_EQ(96.0, rig.effect.workingTempo());
    EXPECT_DOUBLE_EQ(8.0, rig.effect.tempoMultiplier());

    // A tempo that is not a finite number above 0 keeps the last valid one (120 before any).
    for (const double bad :
         {0.0, -30.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        HalfRig fresh;
        fresh.setTempo(bad);
        EXPECT_DOUBLE_EQ(120.0, fresh.effect.workingTempo()) << bad;
        EXPECT_DOUBLE_EQ(1.0, fresh.effect.tempoMultiplier()) << bad;
        rig.setTempo(bad);
        EXPECT_DOUBLE_EQ(96.0, rig.effect.workingTempo()) << bad;
        const auto out = fresh.run(StereoSignal::sine(4096, 440.0, 0.5f, fresh.rate()));
        for (const float v : out.left)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(HalfSpeed, DoubleSpeedModePlaysTheFirstHalfBarAnOctaveDownAndRestartsOnTheBar) {
    HalfRig rig; // 120 bpm, "1 Bar", "*2", Mix 100 %
    const double bar = 4.0 * rig.samplesPerBeat();
    const auto out = rig.run(StereoSignal::sine(static_cast<size_t>(bar) - 100, 440.0, 0.5f, rig.rate()));
    EXPECT_NEAR(220.0, zorv::test::pitchOf(out.left, 4410, 16384, rig.rate()), 2.0);
    // The read offset reaches two beats at the boundary.
    EXPECT_NEAR(2.0 * rig.samplesPerBeat(), rig.effect.readOffset(), 51.0);

    HalfRig grid;
    const auto restarts = restartPositions(grid, static_cast<size_t>(3.2 * bar), 64);
    ASSERT_EQ(3u, restarts.size());
    for (size_t k = 0; k < restarts.size(); ++k)
        EXPECT_NEAR(4.0 * static_cast<double>(k + 1), restarts[k], 1.0 / grid.samplesPerBeat() + 1e-6) << k;
}

TEST(HalfSpeed, ABoundaryTooSoonAfterAnOffGridRestartIsSkipped) {
    // "1/16" loops with a 200 ms loop fade at 120 bpm: each restart cross-fades over half a loop
    // (2,756 frames). A tempo jump to 480 bpm just after the restart at beat 1 brings the
    // boundary at 1.25 into that fade: the restart waits for the fade's end (beat 1.49), and the
    // boundary at 1.5, less than a quarter loop after it, is skipped for the one at 1.75.
    HalfRig rig;
    rig.set(HalfSpeed::kLoopLength, 0.0f);
    rig.set(HalfSpeed::kSmooth, 1.0f);
    const auto first = restartPositions(rig, 22144, 64);
    ASSERT_EQ(4u, first.size());
    EXPECT_NEAR(1.0, first[3], 0.005);
    const double jumpAt = rig.position;
    rig.setTempo(480.0);
    const auto restarts = restartPositions(rig, 6080, 64);
    ASSERT_EQ(3u, restarts.size());
    EXPECT_NEAR(jumpAt + (22050.0 + 2756.25 - 22144.0) / 5512.5, restarts[0], 0.01);
    EXPECT_NEAR(1.75, restarts[1], 0.01);
    EXPECT_NEAR(2.0, restarts[2], 0.01);
}

TEST(HalfSpeed, LoopFadeLongerThanHalfALoopFadesOverHalfALoop) {
    HalfRig rig;
    rig.set(HalfSpeed::kLoopLength, 0.0f); // "1/16": a quarter beat
    rig.set(HalfSpeed::kSmooth, 1.0f);     // 200 ms
    const double halfLoop = 0.25 * 0.5 * rig.samplesPerBeat();
    // A quarter of a loop after the restart at the first boundary its cross-fade still runs.
    rig.run(StereoSignal::sine(static_cast<size_t>(2.5 * halfLoop), 440.0, 0.5f, rig.rate()), 64);
    EXPECT_FLOAT_EQ(static_cast<float>(1.0 / halfLoop), rig.effect.loopCrossfadeIncrement());
}

TEST(HalfSpeed, SwitchedOffWithOneBarFadeOutReachesTheDryInputAfterFourBeats) {
    HalfRig rig;
    rig.set(HalfSpeed::kFadeOut, optionOf(6, 8)); // "1 Bar"
    rig.run(StereoSignal::sine(8192, 440.0, 0.5f, rig.rate()));
    rig.set(HalfSpeed::kOn, 0.0f);
    const auto beat = static_cast<size_t>(rig.samplesPerBeat());
    rig.run(StereoSignal::sine(2 * beat, 440.0, 0.5f, rig.rate()));
    EXPECT_NEAR(0.5f, rig.effect.fadeLevel(), 0.001f);
    // Two beats more, and a little over for the level's rounding on its way down.
    rig.run(StereoSignal::sine(2 * beat + 512, 440.0, 0.5f, rig.rate()));
    EXPECT_EQ(0.0f, rig.effect.fadeLevel());
    const StereoSignal input = StereoSignal::noise(1024, 0.5f);
    const auto out = rig.run(input);
    EXPECT_EQ(input.left, out.left);
    EXPECT_EQ(input.right, out.right);
}

TEST(HalfSpeed, CallsLongerThanItsWorkBuffersRunInSlices) {
    HalfRig sliced(44100.0f, 10000);
    HalfRig blocks(44100.0f, 10000);
    const StereoSignal input = StereoSignal::noise(3 * 10000, 0.5f);
    const auto a = sliced.run(input, 10000);
    const auto b = blocks.run(input, 4096);
    ASSERT_EQ(a.left.size(), b.left.size());
    for (size_t i = 0; i < a.left.size(); ++i) {
        ASSERT_NEAR(b.left[i], a.left[i], 1e-5f) << i;
        ASSERT_NEAR(b.right[i], a.right[i], 1e-5f) << i;
    }
}

} // namespace ZORV_TEST_FILE

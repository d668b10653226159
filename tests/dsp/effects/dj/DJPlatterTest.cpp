#include "dsp/effects/dj/DJPlatter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::peakOf;
using zorv::test::StereoSignal;

using PlatterRig = LibraryEffectRig<DJPlatter>;

constexpr float kStop = 1.0f;
constexpr float kBackspin = 0.0f;
constexpr float kTwoBeats = 0.6f;
constexpr float kFastSpinup = 1.0f;
constexpr float kStartSpeed200 = 1.0f / 7.0f;

StereoSignal platterSine(size_t frames, float amplitude = 0.5f, double hz = 440.0) {
    return StereoSignal::sine(frames, hz, amplitude, 44100.0);
}

// The target speed after every `step` frames of `total`, rendered in calls of `block` at `offset`.
std::vector<float> targetSpeeds(PlatterRig& rig, size_t total, size_t step, int block, int offset) {
    std::vector<float> speeds;
    const StereoSignal input = platterSine(step);
    for (size_t done = 0; done < total; done += step) {
        rig.run(input, block, offset);
        speeds.push_back(rig.effect.getTargetSpeed());
    }
    return speeds;
}

TEST(DJPlatterEffect, StopOverTwoBeatsRunsDownAlongTheCurveToSilenceInOneSecond) {
    PlatterRig rig(44100.0f, 64);
    rig.set(DJPlatter::kMode, kStop);
    rig.set(DJPlatter::kBeats, kTwoBeats);
    rig.set(DJPlatter::kOn, 1.0f);
    EXPECT_NEAR(0.75f, rig.effect.getCurveExponent(), 1e-4f);
    const std::vector<float> speeds = targetSpeeds(rig, 44100, 441, 64, 0);
    for (size_t k = 0; k < speeds.size(); ++k) {
        const double t = static_cast<double>((k + 1) * 441) / 44100.0;
        EXPECT_NEAR(t < 1.0 ? 1.0 - std::pow(t, 0.75) : 0.0, speeds[k], 2e-3) << k;
    }
    const StereoSignal out = rig.run(platterSine(6000), 64);
    EXPECT_LT(peakOf(out.left, 1500), 1e-4f);
    EXPECT_LT(peakOf(out.right, 1500), 1e-4f);
}

// Blocks of 64 and 512 frames at any offset render the same run (within the per-block snap of
// the smoothed speed to its target).
TEST(DJPlatterEffect, BlockSizesAndOffsetsRenderTheSameRun) {
    std::vector<float> reference;
    for (const auto& [block, offset] : std::vector<std::pair<int, int>>{{64, 0}, {512, 13}, {64, 5}, {512, 0}}) {
        PlatterRig rig(44100.0f, block);
        rig.set(DJPlatter::kMode, kStop);
        rig.set(DJPlatter::kOn, 1.0f);
        const StereoSignal run = rig.run(platterSine(46000), block, offset);
        // Before the end the slowed playback still sounds.
        EXPECT_GT(peakOf(run.left, 40000, 43000), 0.05f);
        if (reference.empty()) {
            reference = run.left;
            continue;
        }
        float largest = 0.0f;
        for (size_t i = 0; i < run.frames(); ++i)
            largest = std::max(largest, std::fabs(run.left[i] - reference[i]));
        EXPECT_LT(largest, 1e-4f) << block << "/" << offset;
    }
}

TEST(DJPlatterEffect, FastBackspinAtDoubleSpeedReversesWithinATenthThenRunsDown) {
    PlatterRig rig(44100.0f, 64);
    rig.set(DJPlatter::kMode, kBackspin);
    rig.set(DJPlatter::kBeats, kTwoBeats);
    rig.set(DJPlatter::kSpinup, kFastSpinup);
    rig.set(DJPlatter::kStartSpeed, kStartSpeed200);
    rig.set(DJPlatter::kOn, 1.0f);
    EXPECT_NEAR(1.3333f, rig.effect.getCurveExponent(), 1e-3f);
    // Linear from +1 to −2 over 4410 samples; the smoothed speed follows within a few ms.
    rig.run(platterSine(2205), 64);
    EXPECT_NEAR(-0.5f, rig.effect.getTargetSpeed(), 0.01f);
    rig.run(platterSine(2205 + 300), 64);
    EXPECT_LT(rig.effect.getSpeed(), -1.95f);
    // Then back to 0 along 1 − t^1.3333 over the two beats (one second).
    rig.run(platterSine(22050 - 300), 64);
    EXPECT_NEAR(-2.0 * (1.0 - std::pow(0.5, 1.3333)), rig.effect.getTargetSpeed(), 0.02);
    rig.run(platterSine(22050 + 500), 64);
    EXPECT_NEAR(0.0f, rig.effect.getSpeed(), 1e-3f);
}

// Two platters with the same recent input at different places in their rings play the same,
// the one whose read position crosses an end of the ring included.
TEST(DJPlatterEffect, TheReadPositionWrapsAtBothEndsOfTheRing) {
    for (const float mode : {kStop, kBackspin}) {
        PlatterRig inside(44100.0f, 64), across(44100.0f, 64);
        const int32_t length = across.effect.getRingLength();
        // Forward playback (Stop) starts 300 frames before the end; backward (Backspin) 4300
        // frames after 0. 4000 frames are recorded before the platter is switched on.
        const int32_t start = mode == kStop ? length - 4300 : 300;
        inside.effect.setRingPositions(length / 2, static_cast<float>(length / 2));
        across.effect.setRingPositions(start, static_cast<float>(start));
        std::vector<float> outputs[2];
        int which = 0;
        for (PlatterRig* rig : {&inside, &across}) {
            rig->set(DJPlatter::kMode, mode);
            rig->set(DJPlatter::kSpinup, kFastSpinup);
            rig->run(platterSine(4000, 0.5f, 200.0), 64);
            rig->set(DJPlatter::kOn, 1.0f);
            outputs[which++] = rig->run(platterSine(8000, 0.5f, 200.0), 64).left;
        }
        float largest = 0.0f;
        for (size_t i = 0; i < outputs[0].size(); ++i)
            largest = std::max(largest, std::fabs(outputs[0][i] - outputs[1][i]));
        EXPECT_LT(largest, 1e-3f) << mode;
        EXPECT_GT(peakOf(outputs[1]), 0.3f) << mode;
    }
}

// After prepare the speed programme stands at full speed until update, "Beats" or "Mode".
TEST(DJPlatterEffect, ThePhaseStandsAfterPrepareUntilUpdateOrBeatsOrMode) {
    for (int how = 0; how < 3; ++how) {
        PlatterRig rig(44100.0f, 64);
        rig.set(DJPlatter::kMode, kStop);
        rig.set(DJPlatter::kOn, 1.0f);
        rig.prepare();
        rig.run(platterSine(22050), 64);
        EXPECT_EQ(0.0f, rig.effect.getPhase()) << how;
        EXPECT_EQ(1.0f, rig.effect.getSpeed()) << how;
        if (how == 0)
            rig.effect.update(0, 0.0);
        else if (how == 1)
            rig.set(DJPlatter::kBeats, kTwoBeats);
        else
            rig.set(DJPlatter::kMode, kStop);
        rig.run(platterSine(4410), 64);
        EXPECT_NEAR(0.1f, rig.effect.getPhase(), 1e-3f) << how;
    }
}

TEST(DJPlatterEffect, SwitchingOffGivesThePlainInputFromTheNextSample) {
    PlatterRig rig(44100.0f, 64);
    rig.set(DJPlatter::kMode, kStop);
    rig.set(DJPlatter::kOn, 1.0f);
    const StereoSignal running = rig.run(platterSine(13230), 64);
    EXPECT_GT(peakOf(running.left, 13000), 0.1f);
    rig.set(DJPlatter::kOn, 0.0f);
    const StereoSignal input = platterSine(4410);
    const StereoSignal out = rig.run(input, 64);
    EXPECT_EQ(input.left, out.left);
    EXPECT_EQ(input.right, out.right);
}

// Input beyond the ring's full scale of ±10 is stored at full scale, not wrapped to the other sign.
TEST(DJPlatterEffect, LoudInputSaturatesInTheRing) {
    struct Case {
        float x;
        int16_t stored;
    };
    for (const Case c : {Case{1.0f, 3276}, Case{-1.0f, -3276}, Case{9.9999f, 32767}, Case{12.0f, 32767},
                         Case{-12.0f, -32768}, Case{1e30f, 32767}, Case{std::nanf(""), 0}})
        EXPECT_EQ(c.stored, DJPlatter::toRingValue(c.x)) << c.x;
    PlatterRig rig(44100.0f, 64);
    rig.set(DJPlatter::kMode, kStop);
    rig.set(DJPlatter::kOn, 1.0f);
    // Prepared while on: the playback stands at full speed, in step with the input.
    rig.prepare();
    const StereoSignal input = platterSine(4410, 15.0f, 1000.0);
    const StereoSignal out = rig.run(input, 64);
    // The high-pass of the flattened wave overshoots its full scale a little; a wrapped sample
    // would jump by 20.
    EXPECT_LT(peakOf(out.left), 11.0f);
    EXPECT_GT(peakOf(out.left), 9.0f);
    for (size_t i = 441; i < input.frames(); ++i)
        if (std::fabs(input.left[i]) > 12.0f) {
            EXPECT_GT(out.left[i] * input.left[i], 0.0f) << i;
        }
}

TEST(DJPlatterEffect, StartSpeedReadsDashesInStopModeForThatInstanceOnly) {
    PlatterRig stopping, spinning;
    stopping.set(DJPlatter::kMode, kStop);
    spinning.set(DJPlatter::kMode, kBackspin);
    auto text = [](PlatterRig& rig) {
        char buffer[64] = {};
        const xrParameterEntry* row = rig.effect.getParameterInfo(DJPlatter::kStartSpeed);
        row->type->valueWithUnit(buffer, sizeof buffer, rig.effect.getParameter(DJPlatter::kStartSpeed));
        return std::string(buffer);
    };
    EXPECT_EQ(0u, text(stopping).rfind("--", 0)) << text(stopping);
    EXPECT_EQ("200 %", text(spinning));
    stopping.set(DJPlatter::kMode, kBackspin);
    EXPECT_EQ("200 %", text(stopping));
    EXPECT_STREQ("StartSpeed", stopping.effect.getParameterInfo(DJPlatter::kStartSpeed)->id);
}

} // namespace ZORV_TEST_FILE

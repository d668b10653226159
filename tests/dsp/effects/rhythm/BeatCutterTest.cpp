#include "dsp/effects/rhythm/BeatCutter.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::echoFrames;
using zorv::test::LibraryEffectRig;
using zorv::test::peakOf;
using zorv::test::StereoSignal;

using CutterRig = LibraryEffectRig<BeatCutter>;

// At 48 kHz and 120 bpm a sixteenth is 6000 frames; steps start 1 ms (48 frames) before the
// grid, the first one at once.
constexpr size_t kCutterStep = 6000;
size_t stepStart(size_t k) {
    return k == 0 ? 0 : k * kCutterStep - 48;
}

// The voices' high-pass (one pole at 100 / rate) at their centre gain.
std::vector<float> cutterHighPassed(const std::vector<float>& x, float rate = 48000.0f) {
    std::vector<float> y(x.size());
    float state = 0.0f;
    for (size_t i = 0; i < x.size(); ++i) {
        state += (x[i] - state) * (100.0f / rate);
        y[i] = (x[i] - state) * 1.3333f * 0.75f;
    }
    return y;
}

double correlation(const std::vector<float>& a, size_t fromA, const std::vector<float>& b, size_t fromB, size_t count) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double x = a[fromA + i], y = b[fromB + i];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

void setAccents(CutterRig& rig, uint8_t value) {
    std::vector<uint8_t> accents(16, value);
    ASSERT_TRUE(rig.effect.setProperty(BeatCutter::kAccentsProperty, accents.data(), 16));
}

TEST(BeatCutterSteps, SixteenthStepsAreSixThousandFramesAtEveryBlockSizeAndOffset) {
    std::vector<float> reference;
    for (const auto& [block, offset] : std::vector<std::pair<int, int>>{{64, 0}, {512, 13}, {64, 7}, {512, 0}}) {
        CutterRig rig(48000.0f, block);
        EXPECT_EQ(0.25, rig.effect.getStepBeats());
        rig.set(BeatCutter::kGateNow, 1.0f);
        rig.set(BeatCutter::kGateTime, 0.5f);
        // Steps 0 to 6 start within six steps' time (1 ms ahead of the grid).
        const StereoSignal out = rig.run(StereoSignal::sine(6 * kCutterStep, 1000.0, 0.5f, 48000.0), block, offset);
        // Each gated step sounds from its start for half a step and falls silent after its fade.
        std::vector<size_t> onsets;
        size_t quiet = 1000;
        for (size_t i = 0; i < out.frames(); ++i) {
            const bool sounding = std::fabs(out.left[i]) + std::fabs(out.right[i]) > 1e-6f;
            if (sounding && quiet >= 1000)
                onsets.push_back(i);
            quiet = sounding ? 0 : quiet + 1;
        }
        ASSERT_EQ(7u, onsets.size()) << block << "/" << offset;
        for (size_t k = 0; k < onsets.size(); ++k)
            EXPECT_NEAR(static_cast<double>(stepStart(k)), static_cast<double>(onsets[k]), 1.0) << k;
        if (reference.empty())
            reference = out.left;
        else
            EXPECT_EQ(reference, out.left) << block << "/" << offset;
    }
}

// At 44.1 kHz and 120 bpm a sixteenth is 5512.5 frames and step 1 lies at frame 5468.5 (1 ms,
// 44 frames, before the grid): it starts on frame 5468 in any split of the calls, and lengths are
// taken from the fractional step (a gate of 0.33 is 1819 frames, a two-step scratch 11025).
TEST(BeatCutterSteps, FractionalStepsStartOnTheirFrameAndKeepTheirFractionalLength) {
    for (const int block : {1, 64, 500}) {
        CutterRig rig(44100.0f, 512);
        rig.set(BeatCutter::kGateNow, 1.0f);
        rig.run(StereoSignal::noise(5468, 0.5f, 3), block);
        EXPECT_EQ(1, rig.effect.getActiveVoice()) << block;
        rig.run(StereoSignal::noise(1, 0.5f, 4), 1);
        EXPECT_EQ(0, rig.effect.getActiveVoice()) << block << ": step 1 starts on frame 5468";
    }
    struct Case {
        float parameter;
        int row;
        int32_t length;
    };
    for (const Case c : {Case{1.0f, BeatCutter::kGateNow, 1819}, Case{1.0f, BeatCutter::kScratchNow, 11025}}) {
        CutterRig rig(44100.0f, 512);
        rig.set(BeatCutter::kScratchType, 3.0f / 8.0f); // "4": two steps
        rig.set(c.row, c.parameter);
        rig.run(StereoSignal::noise(64, 0.5f), 64);
        EXPECT_EQ(c.length, rig.effect.getVoice(rig.effect.getActiveVoice()).remaining + 64) << c.row;
    }
}

TEST(BeatCutterSteps, WithoutDecisionsTheInputPassesHighPassedThroughTheCrossfades) {
    CutterRig rig(48000.0f, 64);
    const StereoSignal input = StereoSignal::noise(5 * kCutterStep, 0.5f, 7);
    const StereoSignal out = rig.run(input, 64, 3);
    const std::vector<float> expected = cutterHighPassed(input.left);
    // After the first step's 1 ms fade-in, every step change crossfades the same audio.
    float largest = 0.0f;
    for (size_t i = 48; i < out.frames(); ++i)
        largest = std::max(largest, std::fabs(out.left[i] - expected[i]));
    EXPECT_LT(largest, 1e-4f);
    EXPECT_LT(std::fabs(out.left[10] - expected[10] * 11.0f / 48.0f), 1e-4f);
}

// A transport change starts a step at the next block; after the tail of a silent input the
// cutter writes nothing, keeps its step counter on the grid and starts a step as sound returns.
TEST(BeatCutterSteps, TransportChangesAndSilenceKeepTheGrid) {
    CutterRig rig(48000.0f, 64);
    rig.run(StereoSignal::noise(100, 0.5f), 64);
    EXPECT_NEAR(0.248, rig.effect.getNextStep(), 1e-9);
    rig.effect.update(0x04, 0.0);
    EXPECT_EQ(rig.stream.songPosition, rig.effect.getNextStep());
    rig.flagSilentInput = true;
    rig.run(StereoSignal(24000), 64);
    EXPECT_NE(0u, rig.lastStatus & kOutputSilent);
    // The last silent call started at frame 24036: step 4 (from 23952) is the current one.
    EXPECT_EQ(5, rig.effect.getCurrentStep());
    EXPECT_EQ(4, rig.effect.getDisplayStep());
    const StereoSignal back = rig.run(StereoSignal::noise(64, 0.5f), 64);
    EXPECT_EQ(0u, rig.lastStatus & kOutputSilent);
    EXPECT_GT(peakOf(back.left), 0.01f);
}

// The Repeat button plays the step before in each odd step; even steps play live again.
TEST(BeatCutterDecisions, RepeatButtonRepeatsEachOddStepsPredecessorNeverTwiceInARow) {
    CutterRig rig(48000.0f, 512);
    rig.set(BeatCutter::kRepeatNow, 1.0f);
    const StereoSignal input = StereoSignal::noise(8 * kCutterStep, 0.5f, 9);
    const StereoSignal out = rig.run(input, 512);
    for (size_t k = 1; k < 7; ++k) {
        const size_t from = stepStart(k) + 1500;
        const size_t source = k % 2 == 1 ? stepStart(k - 1) + 1500 : from;
        EXPECT_GT(correlation(out.left, from, input.left, source, 4000), 0.95) << k;
        if (k % 2 == 1) {
            EXPECT_LT(std::fabs(correlation(out.left, from, input.left, from, 4000)), 0.1) << k;
        }
    }
}

// "Oct Up" reads at double speed from one step and one millisecond back: a click 1000 frames
// before a step's start sounds (6048 − 1000) / 2 frames into it, and once in the step before.
TEST(BeatCutterDecisions, OctaveUpStartsOneStepAndOneMillisecondBack) {
    CutterRig rig(48000.0f, 64);
    rig.set(BeatCutter::kScratchNow, 1.0f);
    rig.set(BeatCutter::kScratchType, 7.0f / 8.0f);
    const size_t click = stepStart(2) - 1000;
    const StereoSignal out = rig.run(StereoSignal::click(15000, 1.0f, 1.0f, click), 64);
    const std::vector<size_t> at = echoFrames(out.left, 0.5f);
    ASSERT_EQ(2u, at.size());
    EXPECT_EQ(stepStart(1) + (click - stepStart(1) + 6048) / 2, at[0]);
    EXPECT_EQ(stepStart(2) + 2524, at[1]);
}

TEST(BeatCutterDecisions, LongScratchTypesSpanTwoAndFourSteps) {
    struct Case {
        float type;
        int steps;
    };
    for (const Case c :
         {Case{0.0f, 1}, Case{2.0f / 8.0f, 1}, Case{3.0f / 8.0f, 2}, Case{4.0f / 8.0f, 2}, Case{5.0f / 8.0f, 4}}) {
        CutterRig rig(48000.0f, 64);
        rig.set(BeatCutter::kScratchNow, 1.0f);
        rig.set(BeatCutter::kScratchType, c.type);
        rig.run(StereoSignal::noise(64, 0.5f), 64);
        EXPECT_NEAR(0.25 * c.steps - 0.002, rig.effect.getNextStep(), 1e-9) << c.type;
        EXPECT_EQ(c.steps, rig.effect.getCurrentStep()) << c.type;
        EXPECT_EQ(static_cast<int32_t>(c.steps * kCutterStep),
                  rig.effect.getVoice(rig.effect.getActiveVoice()).remaining + 64)
            << c.type;
    }
}

TEST(BeatCutterDecisions, AutoPanWidensByAnEighthEveryPairOfGatedSteps) {
    struct Case {
        float autoPan;
        std::vector<float> pans;
    };
    for (const Case& c : {Case{0.5f, {0.375f, 0.625f, 0.25f, 0.75f, 0.125f, 0.875f, 0.0f, 1.0f, 0.0f}},
                          Case{0.0f, {0.5f, 0.5f, 0.5f, 0.5f}}}) {
        CutterRig rig(48000.0f, 512);
        rig.set(BeatCutter::kGateNow, 1.0f);
        rig.set(BeatCutter::kAutoPan, c.autoPan);
        for (size_t k = 0; k < c.pans.size(); ++k) {
            // The first call holds step 0 only; each later one the next step.
            rig.run(StereoSignal::noise(k == 0 ? 100 : kCutterStep, 0.5f), 512);
            EXPECT_NEAR(c.pans[k], rig.effect.getPan(), 1e-6f) << c.autoPan << " step " << k;
        }
    }
}

// A freeze at 68 ms repeats the step's first 68 ms, the jump back hidden in the high-pass.
TEST(BeatCutterDecisions, FreezeRepeatsSegmentsOfTheRateWithSmoothedJumps) {
    CutterRig rig(48000.0f, 64);
    rig.set(BeatCutter::kFreezeNow, 1.0f);
    rig.set(BeatCutter::kRate, 0.0f);
    EXPECT_EQ(3264, rig.effect.getRateFrames());
    const StereoSignal input = StereoSignal::sine(4 * kCutterStep, 50.0, 0.5f, 48000.0);
    const StereoSignal out = rig.run(input, 64);
    const size_t start = stepStart(2);
    const size_t jump = start + 3263;
    // The offset the jump leaves in the high-pass decays within a few hundred frames.
    EXPECT_GT(correlation(out.left, start + 1500, out.left, jump + 1500, 1200), 0.99);
    EXPECT_LT(correlation(out.left, jump + 1500, input.left, jump + 1500, 1200), 0.5);
    // The step's audio jumps back by 3263 frames of a 50 Hz sine; the output moves on smoothly.
    EXPECT_GT(std::fabs(input.left[start + 383] - input.left[start]), 0.3f);
    EXPECT_LT(std::fabs(out.left[jump] - out.left[jump - 1]), 0.02f);
}

// With every accent 0 no probability decides anything; the buttons still act.
TEST(BeatCutterDecisions, ZeroAccentsBlockRandomDecisionsButNotTheButtons) {
    const StereoSignal input = StereoSignal::noise(4 * kCutterStep, 0.5f, 5);
    CutterRig plain(48000.0f, 64), weighted(48000.0f, 64), pressed(48000.0f, 64);
    for (CutterRig* rig : {&weighted, &pressed}) {
        setAccents(*rig, 0);
        for (const auto row :
             {BeatCutter::kRepeat, BeatCutter::kReorder, BeatCutter::kGate, BeatCutter::kScratch, BeatCutter::kFreeze})
            rig->set(row, 1.0f);
    }
    pressed.set(BeatCutter::kGateNow, 1.0f);
    const StereoSignal reference = plain.run(input, 64);
    EXPECT_EQ(reference.left, weighted.run(input, 64).left);
    const StereoSignal gated = pressed.run(input, 64);
    EXPECT_LT(peakOf(gated.left, stepStart(2) + 3000, stepStart(3) - 100), 1e-6f);
    EXPECT_GT(peakOf(gated.left, stepStart(2), stepStart(2) + 1900), 0.1f);
}

TEST(BeatCutterProperties, AccentRecordsMustBeSixteenBytes) {
    CutterRig rig(48000.0f, 64);
    std::vector<uint8_t> record(32, 7);
    for (const int64_t size : {0, 1, 15, 17, 32})
        EXPECT_FALSE(rig.effect.setProperty(BeatCutter::kAccentsProperty, record.data(), size)) << size;
    EXPECT_FALSE(rig.effect.setProperty(BeatCutter::kAccentsProperty, nullptr, 16));
    EXPECT_FALSE(rig.effect.setProperty(19, record.data(), 16));
    int64_t size = 0;
    const auto* accents = static_cast<const uint8_t*>(rig.effect.getProperty(BeatCutter::kAccentsProperty, size));
    ASSERT_EQ(16, size);
    EXPECT_EQ(0xF0, accents[15]);
    EXPECT_TRUE(rig.effect.setProperty(BeatCutter::kAccentsProperty, record.data(), 16));
    accents = static_cast<const uint8_t*>(rig.effect.getProperty(BeatCutter::kAccentsProperty, size));
    EXPECT_EQ(7, accents[15]);
    rig.run(StereoSignal::noise(kCutterStep + 100, 0.5f), 64);
    const auto* step = static_cast<const int32_t*>(rig.effect.getProperty(BeatCutter::kDisplayStepProperty, size));
    ASSERT_EQ(4, size);
    EXPECT_EQ(1, *step);
}

// A start further back than the ring holds (one step plus 1 ms at 5 bpm is over 4 s) is clamped
// to the ring and wrapped into it.
TEST(BeatCutterProperties, StartsFurtherBackThanTheRingStayInsideIt) {
    CutterRig rig(48000.0f, 64);
    const int32_t values = rig.effect.getRingValues();
    const int32_t frames = values / 2;
    struct Case {
        int32_t w;
        int64_t m;
        int32_t expected;
    };
    for (const Case c :
         {Case{values - 1, 0, values - 2}, Case{1, 1, 2}, Case{1, frames - 1, values - 2}, Case{1, frames, values - 2},
          Case{1, int64_t{1} << 40, values - 2}, Case{values - 1, frames - 1, values - 4}}) {
        EXPECT_EQ(c.expected, rig.effect.startIndexFor(c.w, c.m)) << c.w << " " << c.m;
    }
    CutterRig slow(48000.0f, 64, 5.0);
    slow.set(BeatCutter::kScratchNow, 1.0f);
    slow.set(BeatCutter::kScratchType, 7.0f / 8.0f);
    slow.run(StereoSignal::noise(4096, 0.5f), 64);
    const BeatCutterVoice& voice = slow.effect.getVoice(slow.effect.getActiveVoice());
    EXPECT_GE(voice.startIndex, 0);
    EXPECT_LT(voice.startIndex, slow.effect.getRingValues());
}

// The groove fetched in idle shifts the next step; a short groove record keeps the table.
TEST(BeatCutterProperties, GrooveFromIdleShiftsTheSteps) {
    for (const bool shortRecord : {false, true}) {
        CutterRig rig(48000.0f, 64);
        std::vector<float> offsets(16, 0.05f);
        rig.parent.groove.resize(shortRecord ? 60 : 64);
        std::memcpy(rig.parent.groove.data(), offsets.data(), rig.parent.groove.size());
        rig.idle();
        rig.run(StereoSignal::noise(64, 0.5f), 64);
        EXPECT_NEAR(shortRecord ? 0.248 : 0.298, rig.effect.getNextStep(), 1e-9) << shortRecord;
    }
}

} // namespace ZORV_TEST_FILE

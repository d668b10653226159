// The stutter on its own stream: interval and step lengths (synced, halved, unusable tempos),
// the first step passing the input and the others repeating it, the pitch step per step and the
// silenced steps below −1, the step gate, freeze from the next interval with its decay, and the
// interval row's kind following Sync.
#include "dsp/effects/creative/Stutter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using StutterRig = zorv::test::LibraryEffectRig<Stutter>;

// The effect owns its observer; the events go to a list the test keeps.
struct RecordingObserver : xrObserver {
    explicit RecordingObserver(std::vector<std::pair<int, int64_t>>* to) : events(to) {}
    std::vector<std::pair<int, int64_t>>* events;
    void notify(xrDSP*, int event, int64_t index, const void*, int64_t, float) override {
        events->emplace_back(event, index);
    }
};

} // namespace

TEST(Stutter, SixteenthsAt120BpmCutFiveStepsThatRepeatTheFirst) {
    StutterRig rig; // 120 bpm, "1/16", 5 steps, Mix 100 %
    StereoSignal input(6000);
    // Past the 176-frame cross-fade that opens every step.
    input.left[400] = input.right[400] = 1.0f;
    const auto out = rig.run(input, 64);
    EXPECT_FLOAT_EQ(5512.5f, rig.effect.intervalLength());
    EXPECT_FLOAT_EQ(1102.5f, rig.effect.stepLength());
    const auto echoes = zorv::test::echoFrames(out.left, 0.2f, 256);
    ASSERT_EQ(5u, echoes.size());
    const auto heights = zorv::test::echoHeights(out.left, echoes);
    for (size_t k = 0; k < echoes.size(); ++k) {
        EXPECT_NEAR(400.0 + 1102.5 * static_cast<double>(k), static_cast<double>(echoes[k]), 1.5) << k;
        EXPECT_NEAR(heights[0], heights[k], 0.05f * heights[0]) << k;
    }
    // The next interval's first step passes the (silent) input again.
    EXPECT_LT(zorv::test::peakOf(out.left, 5600), 0.05f);
}

TEST(Stutter, IntervalsLongerThanASecondAreHalvedAndUnusableTemposKeepTheLastValid) {
    StutterRig slow(44100.0f, 128, 40.0);
    slow.set(Stutter::kInterval, 1.0f); // "1/4"
    slow.run(StereoSignal(64));
    EXPECT_FLOAT_EQ(33075.0f, slow.effect.intervalLength()); // 66,150 halved

    for (const double bad :
         {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        StutterRig rig;
        rig.stream.setTempo(bad);
        rig.effect.update(StutterRig::kTempoChanged, 0.0);
        rig.stream.setTempo(120.0); // the rig's position keeps advancing at a usable rate
        rig.run(StereoSignal(6000), 64);
        EXPECT_FLOAT_EQ(5512.5f, rig.effect.intervalLength()) << bad;
    }
}

TEST(Stutter, PitchModMovesEachStepAndSilencesStepsBelowMinusOne) {
    StutterRig up;
    up.set(Stutter::kPitchMod, 1.0f);
    EXPECT_NEAR(0.3348f, up.effect.pitchStep(), 1e-4f);

    StutterRig down;
    down.set(Stutter::kPitchMod, 0.0f);
    EXPECT_NEAR(-0.2508f, down.effect.pitchStep(), 1e-4f);
    const StereoSignal noise = StereoSignal::noise(5400, 0.5f);
    const auto out = down.run(noise, 1);
    EXPECT_EQ(4, down.effect.stepCounter());
    EXPECT_FLOAT_EQ(-1.0f, down.effect.currentPitchOffset());
    EXPECT_EQ(0.0f, down.effect.currentGate());
    // The fifth step (from frame 4411) is silent once the step before has faded out under it.
    EXPECT_LT(zorv::test::peakOf(out.left, 4411 + 400), 0.02f);
    EXPECT_GT(zorv::test::peakOf(out.left, 3400, 4300), 0.1f);
}

TEST(Stutter, StepLengthSetsWhereTheGateCloses) {
    struct GateCase {
        float stepLength;
        int closesAfter; // frames into a step; -1: never
    };
    for (const GateCase c : {GateCase{0.0f, 12}, GateCase{1.0f, -1}}) {
        StutterRig rig;
        rig.set(Stutter::kStepLength, c.stepLength);
        int closedAt = -1;
        for (int frame = 0; frame < 1100; ++frame) {
            rig.run(StereoSignal::sine(1, 440.0, 0.5f, rig.rate()), 1);
            if (closedAt < 0 && rig.effect.currentGate() < 1.0f)
                closedAt = frame;
        }
        EXPECT_EQ(c.closesAfter, closedAt) << c.stepLength;
    }
}

TEST(Stutter, FreezeStartsAtTheNextIntervalAndFalls40DbOverItsDecay) {
    StutterRig rig;
    rig.run(StereoSignal::noise(1000, 0.5f), 1);
    rig.set(Stutter::kFreeze, 1.0f);
    rig.run(StereoSignal::noise(4500, 0.5f), 1);
    EXPECT_FALSE(rig.effect.currentFrozen());
    rig.run(StereoSignal::noise(20, 0.5f), 1); // past 5512.5
    EXPECT_TRUE(rig.effect.currentFrozen());
    EXPECT_FLOAT_EQ(1.0f, rig.effect.currentDecay());
    rig.run(StereoSignal::noise(1200, 0.5f), 1);
    EXPECT_NEAR(rig.effect.decayPerStep(), rig.effect.currentDecay(), 1e-6f);

    const float seconds =
        rig.effect.getParameterInfo(Stutter::kDecay)->type->normalisedToPlain(rig.effect.getParameter(Stutter::kDecay));
    const double stepsInDecay = seconds * rig.rate() / rig.effect.stepLength();
    EXPECT_NEAR(-40.0, 20.0 * std::log10(std::pow(rig.effect.decayPerStep(), stepsInDecay)), 0.01);
}

TEST(Stutter, SyncSwitchesTheIntervalRowAndTellsTheObserver) {
    StutterRig rig;
    std::vector<std::pair<int, int64_t>> events;
    rig.effect.setObserver(new RecordingObserver(&events));
    EXPECT_EQ(17, rig.effect.getParameterInfo(Stutter::kInterval)->type->getKind());
    rig.set(Stutter::kSync, 0.0f);
    EXPECT_EQ(2, rig.effect.getParameterInfo(Stutter::kInterval)->type->getKind());
    // Besides the value set (event 1), the interval row's change (event 3 for index 0).
    EXPECT_EQ(1, std::count(events.begin(), events.end(), std::make_pair(3, int64_t{0})));
    char text[72];
    rig.effect.getParameterInfo(Stutter::kInterval)->type->valueText(text, sizeof text, 0.5f);
    EXPECT_STREQ("258", text);
    rig.run(StereoSignal(64));
    EXPECT_NEAR(257.5f * 0.001f * rig.rate(), rig.effect.intervalLength(), 0.5f);
    rig.set(Stutter::kSync, 1.0f);
    EXPECT_EQ(17, rig.effect.getParameterInfo(Stutter::kInterval)->type->getKind());
    EXPECT_TRUE(rig.effect.isDependentParameter(Stutter::kInterval));
    EXPECT_FALSE(rig.effect.isDependentParameter(Stutter::kSync));
}

} // namespace ZORV_TEST_FILE

// The DJ reverb at 120 bpm and 44.1 kHz with the song position advancing: the per-mode targets,
// "On" and "Mode", the mode-dependent lists, the beat-quantised starts, the Drop, Rise, Reverse
// and chop engines, and reads that stay inside the reverse and echo buffers at slow tempi and
// negative song positions.
#include "dsp/effects/dj/DJReverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::DJReverbParameters;
using zorv::test::LibraryEffectRig;
using zorv::test::StereoSignal;

// Option i of a list of n.
float pick(int i, int n) {
    return static_cast<float>(i) / static_cast<float>(n - 1);
}

struct DJReverbRig : LibraryEffectRig<DJReverb> {
    explicit DJReverbRig(double bpm = 120.0) : LibraryEffectRig<DJReverb>(44100.0f, 128, bpm) {}
    // Sets the mode and lets a block adopt it.
    void mode(int m) {
        set(kMode, pick(m, kModeCount));
        silence(128);
        ASSERT_EQ(m, effect.runningMode());
    }
    // Renders one frame at a time (the per-sample state is then observable after each).
    template <class Check>
    void frames(size_t count, Check&& check, float level = 0.0f) {
        for (size_t i = 0; i < count; ++i) {
            const double at = position;
            StereoSignal one(1);
            one.left[0] = one.right[0] = level * std::sin(0.05f * static_cast<float>(i));
            run(one, 1);
            check(at);
        }
    }
};

TEST(DJReverbEffect, DepthZeroIsDryInEveryModeButEngagedDucking) {
    for (int m = 0; m < kModeCount; ++m) {
        DJReverbRig rig;
        rig.mode(m);
        rig.set(kDepth, 0.0f);
        rig.set(kOn, 1.0f);
        rig.silence(256);
        EXPECT_EQ(1.0f, rig.effect.dryTargetNow()) << m;
        EXPECT_EQ(0.0f, rig.effect.wetTargetNow()) << m;
        if (m == kDucking) {
            rig.set(kFader, 0.0f);
            EXPECT_EQ(0.0f, rig.effect.dryTargetNow());
            EXPECT_EQ(0.0f, rig.effect.wetTargetNow());
        }
    }
}

// A prepare while engaged keeps the reverb audible: the wet level stands at the set-up's target.
TEST(DJReverbEffect, APrepareWhileEngagedKeepsTheWetLevel) {
    DJReverbRig rig;
    rig.set(kDepth, 0.5f);
    rig.set(kOn, 1.0f);
    const float engaged = rig.effect.wetTargetNow();
    ASSERT_GT(engaged, 0.5f);
    rig.prepare();
    EXPECT_TRUE(rig.effect.isActive());
    EXPECT_EQ(engaged, rig.effect.wetTargetNow());
    const StereoSignal out = rig.run(StereoSignal::sine(22050, 440.0, 0.5f, rig.rate()), 128);
    const StereoSignal dry = StereoSignal::sine(22050, 440.0, 0.5f, rig.rate());
    double difference = 0.0;
    for (size_t i = 11025; i < 22050; ++i)
        difference = std::max(difference, static_cast<double>(std::fabs(out.left[i] - dry.left[i])));
    EXPECT_GT(difference, 0.05);
}

TEST(DJReverbEffect, ChoosingAModeWhileEngagedTurnsOnOff) {
    DJReverbRig rig;
    rig.set(kOn, 1.0f);
    ASSERT_TRUE(rig.effect.isActive());
    rig.set(kMode, pick(kPumping, kModeCount));
    EXPECT_EQ(0.0f, rig.effect.getParameter(kOn));
    EXPECT_FALSE(rig.effect.isActive());
    rig.silence(128);
    EXPECT_EQ(kPumping, rig.effect.runningMode());
}

TEST(DJReverbEffect, Param1ReadsAsTheListOfTheMode) {
    for (const auto& [m, text] :
         {std::pair{kClassic1, "Dec 10%"}, {kChopped, "Chop Off"}, {kReverse, "Rate 1/4"}, {kDrop, "Time 1/8"}}) {
        DJReverbRig rig;
        rig.mode(m);
        char shown[64] = {};
        rig.effect.getParameterInfo(kParam1)->type->valueWithUnit(shown, sizeof shown, 0.0f);
        EXPECT_EQ(0, std::strncmp(text, shown, std::strlen(text))) << m << ": " << shown;
    }
    EXPECT_TRUE(DJReverbRig().effect.isDependentParameter(kParam1));
}

TEST(DJReverbEffect, AnOffsetOfMinusAnEighth) {
    DJReverbRig rig;
    rig.mode(kPumping);
    rig.set(kParam2, pick(3, 11)); // "Offs -1/8"
    EXPECT_EQ(-0.125f, rig.effect.pumpOffsetNow());
}

TEST(DJReverbEffect, DropAndRiseStartOnTheNextBeatTrDropAtOnce) {
    for (const int m : {kDrop, kRise, kTrDrop}) {
        DJReverbRig rig;
        rig.mode(m);
        rig.position = 0.3;
        rig.set(kOn, 1.0f);
        if (m == kTrDrop) {
            EXPECT_TRUE(rig.effect.isActive());
            continue;
        }
        rig.silence(11025); // to 0.8 beats
        EXPECT_FALSE(rig.effect.isActive()) << m;
        EXPECT_TRUE(rig.effect.isWaitingForBeat()) << m;
        rig.silence(6615); // past the beat at 1.0
        EXPECT_TRUE(rig.effect.isActive()) << m;
    }
}

// "Time 1" (0.7 beats): the speed falls by the product of (1 + k δ), and once below a quarter
// the level falls 20 dB in max(2 s, 0.3 × drop time); below 5e-4 the engine is done until "On"
// is switched again (a prepare leaves it done).
TEST(DJReverbEffect, DropSlowsTheTailByTheProductRuleAndEnds) {
    DJReverbRig rig;
    rig.mode(kDrop);
    rig.set(kParam1, pick(3, 8));
    rig.set(kDepth, 0.5f);
    EXPECT_FLOAT_EQ(0.7f * 22050.0f, rig.effect.dropSamplesNow());
    rig.run(StereoSignal::noise(22050, 0.5f));
    rig.set(kOn, 1.0f);
    while (!rig.effect.isActive())
        rig.frames(1, [](double) {});
    const float delta = rig.effect.speedFactorDeltaNow();
    float speed = 1.0f, step = 0.0f;
    for (int k = 0; k < 32000; ++k) {
        if (k > 0)
            rig.frames(1, [](double) {});
        speed *= 1.0f + step;
        step += delta;
        ASSERT_FLOAT_EQ(speed, rig.effect.speedNow()) << k;
    }
    ASSERT_LT(rig.effect.speedNow(), 0.25f);
    EXPECT_FLOAT_EQ(std::pow(0.1f, 1.0f / (2.0f * 44100.0f)), rig.effect.levelDecayNow());
    const float before = rig.effect.levelNow();
    rig.silence(88200);
    EXPECT_NEAR(0.1f, rig.effect.levelNow() / before, 0.01f);
    for (int block = 0; block < 20 && !rig.effect.isFinished(); ++block)
        rig.silence(44100);
    ASSERT_TRUE(rig.effect.isFinished());
    // A prepare does not start the run again: only "On" does.
    rig.prepare();
    EXPECT_TRUE(rig.effect.isFinished());
    EXPECT_LT(zorv::test::peakOf(rig.silence(4096).left), 1e-4f);
    rig.set(kOn, 0.0f);
    rig.set(kOn, 1.0f);
    rig.silence(22050 + 128);
    EXPECT_TRUE(rig.effect.isActive());
    EXPECT_FALSE(rig.effect.isFinished());
}

TEST(DJReverbEffect, RiseReplaysItsRecordingAtDoubleSpeed) {
    DJReverbRig rig;
    rig.mode(kRise);
    rig.set(kParam1, pick(0, 8)); // 0.12 beats
    rig.set(kDepth, 0.5f);
    rig.run(StereoSignal::noise(22050, 0.5f));
    rig.set(kOn, 1.0f);
    for (int block = 0; block < 500 && !rig.effect.isPlayingBack(); ++block)
        rig.silence(128);
    ASSERT_TRUE(rig.effect.isPlayingBack());
    EXPECT_GT(rig.effect.speedNow(), 4.0f);
    const int32_t from = rig.effect.writeCountNow();
    rig.silence(100);
    EXPECT_EQ(from + 200, rig.effect.writeCountNow());
}

// "Rate 1": the read position runs backwards one sample a sample and jumps back to the newest
// audio on every beat.
TEST(DJReverbEffect, ReverseRestartsEachBeatAndReadsBackwards) {
    DJReverbRig rig;
    rig.mode(kReverse);
    rig.set(kParam1, pick(4, 7)); // "Rate 1"
    rig.set(kParam2, 0.0f);
    rig.set(kOn, 1.0f);
    rig.set(kDepth, 1.0f);
    rig.silence(1024);
    int32_t previous = -1;
    std::vector<double> restarts;
    rig.frames(2 * 22050, [&](double at) {
        const int32_t length = rig.effect.reverseLengthNow();
        const int32_t read =
            ((rig.effect.writeCountNow() - 1 - rig.effect.readDistanceNow()) % length + length) % length;
        if (previous >= 0 && read != (previous + length - 1) % length)
            restarts.push_back(at);
        previous = read;
    });
    ASSERT_EQ(2u, restarts.size());
    for (const double at : restarts)
        EXPECT_NEAR(std::round(at), at, 1e-3) << at;
}

TEST(DJReverbEffect, AReverseRateChangeCrossfadesInTheFirstHalfOfASegment) {
    DJReverbRig rig;
    rig.mode(kReverse);
    rig.set(kParam1, pick(4, 7));
    rig.set(kOn, 1.0f);
    rig.silence(22050 * 6 / 10);  // to 0.6 beats
    rig.set(kParam1, pick(5, 7)); // "Rate 2"
    double switchedAt = -1.0;
    rig.frames(30000, [&](double at) {
        if (switchedAt < 0.0 && rig.effect.segmentBeatsNow() == 2.0f)
            switchedAt = at;
    });
    ASSERT_GE(switchedAt, 1.0);
    EXPECT_LT(switchedAt - std::floor(switchedAt), 0.5);
    EXPECT_EQ(1.0f, rig.effect.crossfadeNow());
    DJReverbRig timing;
    timing.mode(kReverse);
    timing.set(kParam1, pick(4, 7));
    timing.set(kOn, 1.0f);
    timing.silence(22050 * 6 / 10);
    timing.set(kParam1, pick(5, 7));
    while (timing.effect.segmentBeatsNow() != 2.0f)
        timing.frames(1, [](double) {});
    timing.frames(500, [](double) {});
    EXPECT_NEAR(0.5f, timing.effect.crossfadeNow(), 0.01f);
    timing.frames(501, [](double) {});
    EXPECT_EQ(1.0f, timing.effect.crossfadeNow());
}

TEST(DJReverbEffect, ChopQuarterOpensHalfOfEachQuarterBeatShifted) {
    DJReverbRig rig;
    rig.mode(kChopped);
    rig.set(kParam1, pick(4, 9)); // "Chop 1/4"
    rig.set(kOn, 1.0f);
    int mismatches = 0, open = 0;
    rig.frames(22050, [&](double at) {
        double p = at / 0.25 - std::floor(at / 0.25) + 0.15;
        if (p >= 1.0)
            p -= 1.0;
        const float expected = p < 0.5 ? 1.0f : 0.0f;
        mismatches += expected != rig.effect.gateTargetNow();
        open += rig.effect.gateTargetNow() == 1.0f;
    });
    EXPECT_LE(mismatches, 4);
    EXPECT_NEAR(11025, open, 8);
}

// Eight beats back at "Rate 4" and 60 bpm is 8 s, beyond the 5 s buffer; the song position
// starts below zero; the delay is at its longest.
TEST(DJReverbEffect, ReverseReadsStayInsideTheBufferAtSlowTempi) {
    DJReverbRig rig(60.0);
    rig.mode(kReverse);
    rig.position = -7.3;
    rig.set(kParam1, 1.0f);
    rig.set(kParam2, 1.0f);
    rig.set(kOn, 1.0f);
    rig.set(kDepth, 1.0f);
    for (int second = 0; second < 12; ++second) {
        const StereoSignal out = rig.run(StereoSignal::noise(44100, 0.5f, static_cast<uint32_t>(second + 1)), 512);
        ASSERT_LT(rig.effect.readDistanceNow(), rig.effect.reverseLengthNow());
        ASSERT_TRUE(std::isfinite(out.left.back()) && std::isfinite(out.right.back()));
    }
}

TEST(DJReverbEffect, EchoAndPumpStayInsideAtSlowTempiAndNegativePositions) {
    for (const int m : {kTrDrop, kPumping}) {
        DJReverbRig rig(10.0); // half a beat is 3 s, longer than the 2.5 s echo line
        rig.mode(m);
        rig.position = -3.7;
        rig.set(kParam2, 0.7f);
        rig.set(kDepth, 0.7f);
        rig.set(kOn, 1.0f);
        const StereoSignal out = rig.run(StereoSignal::noise(4 * 44100, 0.5f), 256);
        for (const float x : out.left)
            ASSERT_TRUE(std::isfinite(x)) << m;
    }
}

} // namespace ZORV_TEST_FILE

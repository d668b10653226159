// The double vibrato on its own stream and as the effects that embed it drive it (per-sample
// entry points, in place): the bypass blend of small depths, the Fast/Slow balance, the sweep
// limit above 6 Hz, the stereo lead, the drifting rates' bounds, the cross-modulation weights
// and the difference path, the extended rate, and calls without a line.
#include "dsp/effects/modulation/DoubleVibrato.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Random.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using VibratoRig = zorv::test::LibraryEffectRig<DoubleVibrato>;

// The swing (longest - shortest delay, samples) of the left channel over `frames`.
float vibratoSwing(VibratoRig& rig, int frames) {
    float lo = 1e9f, hi = 0.0f;
    for (int i = 0; i < frames; ++i) {
        rig.run(StereoSignal(1), 1);
        lo = std::min(lo, rig.effect.delay(0));
        hi = std::max(hi, rig.effect.delay(0));
    }
    return hi - lo;
}

} // namespace

TEST(DoubleVibrato, DefaultsPassTheInputAndSmallDepthsBlendTowardsIt) {
    VibratoRig rig;
    const StereoSignal in = StereoSignal::noise(5000, 0.5f);
    const StereoSignal out = rig.run(in, 100, 3);
    EXPECT_EQ(in.left, out.left);
    EXPECT_EQ(in.right, out.right);
    struct Case {
        float depth, bypass;
    };
    for (const Case c : {Case{0.0f, 1.0f}, Case{0.02f, 0.6f}, Case{0.05f, 0.0f}, Case{0.5f, 0.0f}}) {
        rig.set(DoubleVibrato::kDepth, c.depth);
        EXPECT_NEAR(c.bypass, rig.effect.bypassTarget(), 1e-5f) << c.depth;
    }
}

TEST(DoubleVibrato, FastSlowBalanceChoosesTheModulators) {
    struct Case {
        float balance;
        bool fast, slow;
    };
    for (const Case c : {Case{0.0f, true, false}, Case{0.5f, true, true}, Case{1.0f, false, true}}) {
        VibratoRig rig;
        rig.set(DoubleVibrato::kDepth, 0.5f);
        rig.set(DoubleVibrato::kDrift, 0.0f);
        rig.set(DoubleVibrato::kBalance, c.balance);
        rig.set(DoubleVibrato::kFastRate, 0.2f); // 4.4 Hz: no sweep limit
        rig.prepare();
        const float swing = vibratoSwing(rig, 44100);
        const float full = 0.5f * rig.effect.maximumDepth() * std::pow(0.5f, 3.0f); // (0.5^1.5)^2
        EXPECT_NEAR(c.fast ? full : 0.0f, rig.effect.sweepHalf(DoubleVibrato::kFast), 1e-3f) << c.balance;
        EXPECT_NEAR(c.slow ? full : 0.0f, rig.effect.sweepHalf(DoubleVibrato::kSlow), 1e-3f) << c.balance;
        // Each modulator sweeps 0..2 halves (both: their peaks meet only now and then).
        const float expected = (c.fast ? 2.0f * full : 0.0f) + (c.slow ? 2.0f * full : 0.0f);
        EXPECT_NEAR(expected, swing, 0.1f * expected) << c.balance;
    }
}

TEST(DoubleVibrato, FastSweepShrinksAboveSixHertz) {
    VibratoRig rig;
    rig.set(DoubleVibrato::kDepth, 1.0f);
    rig.set(DoubleVibrato::kDrift, 0.0f);
    rig.set(DoubleVibrato::kFastRate, 1.0f); // 20 Hz
    rig.prepare();
    rig.run(StereoSignal(100));
    EXPECT_FLOAT_EQ(20.0f, rig.effect.parameterRate(DoubleVibrato::kFast));
    EXPECT_NEAR(0.5f * rig.effect.maximumDepth() * 0.3f, rig.effect.sweepHalf(DoubleVibrato::kFast), 1e-2f);
}

TEST(DoubleVibrato, StereoPutsTheRightModulatorsHalfACycleAhead) {
    VibratoRig rig;
    rig.set(DoubleVibrato::kDepth, 0.5f);
    rig.set(DoubleVibrato::kStereo, 1.0f);
    rig.prepare();
    rig.run(StereoSignal(4410));
    for (const auto lfo : {DoubleVibrato::kFast, DoubleVibrato::kSlow}) {
        const float lead = std::fmod(rig.effect.phase(lfo, 1) - rig.effect.phase(lfo, 0) + 1.0f, 1.0f);
        EXPECT_NEAR(0.5f, lead, 1e-4f) << lfo;
    }
}

TEST(DoubleVibrato, FullDriftKeepsEachNewRateWithinFourOctaves) {
    fastRandomSetState(99);
    VibratoRig rig(1000.0f, 64);
    rig.set(DoubleVibrato::kDepth, 0.5f);
    rig.set(DoubleVibrato::kDrift, 1.0f);
    rig.prepare();
    const float rate = rig.effect.parameterRate(DoubleVibrato::kFast);
    float lo = 1e9f, hi = 0.0f;
    for (int block = 0; block < 2000; ++block) {
        rig.run(StereoSignal(64), 64);
        const float t = rig.effect.rateTarget(DoubleVibrato::kFast);
        ASSERT_GE(t, rate / 16.0f);
        ASSERT_LE(t, rate * 16.0f);
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    EXPECT_LT(lo, rate / 2.0f);
    EXPECT_GT(hi, rate * 2.0f);
}

TEST(DoubleVibrato, CrossModulationWeightsAndTheDifferencePath) {
    VibratoRig rig;
    rig.set(DoubleVibrato::kXMod, 1.0f);
    EXPECT_EQ(0.0f, rig.effect.vibratoWeight());
    EXPECT_EQ(1.0f, rig.effect.crossWeight());
    rig.set(DoubleVibrato::kXMod, 0.5f);
    EXPECT_EQ(1.0f, rig.effect.vibratoWeight());
    EXPECT_EQ(1.0f, rig.effect.crossWeight());
    // "Diff" at X-Mod 0: 2v - in. A second vibrato with X-Mod at 50 % in "Mult" mode but Mix
    // 50 % is not comparable, so v comes from the same settings with X-Mod "Diff" against a
    // plain vibrato at full mix: out(diff) = 2 out(plain) - in.
    VibratoRig plain, diff;
    for (auto* r : {&plain, &diff}) {
        r->set(DoubleVibrato::kDepth, 0.5f);
        r->set(DoubleVibrato::kDrift, 0.0f);
    }
    diff.set(DoubleVibrato::kXModType, 1.0f);
    plain.set(DoubleVibrato::kXMod, 0.0f); // "Mult" at 0: the product path has weight 0
    for (auto* r : {&plain, &diff})
        r->prepare();
    const StereoSignal in = StereoSignal::noise(8000, 0.5f);
    fastRandomSetState(5);
    const StereoSignal a = plain.run(in);
    fastRandomSetState(5);
    const StereoSignal b = diff.run(in);
    for (size_t i = 0; i < in.frames(); i += 17)
        ASSERT_NEAR(2.0f * a.left[i] - in.left[i], b.left[i], 1e-4f) << i;
}

TEST(DoubleVibrato, ExtendedRateMapsNinetyPercentToSixteenPointFourHertz) {
    VibratoRig rig;
    EXPECT_FALSE(rig.effect.setProperty(0x61626364, nullptr, 0));
    EXPECT_TRUE(rig.effect.setProperty(DoubleVibrato::kExtendedRateProperty, nullptr, 0));
    rig.set(DoubleVibrato::kFastRate, 0.9f);
    EXPECT_NEAR(16.4f, rig.effect.parameterRate(DoubleVibrato::kFast), 1e-4f);
}

TEST(DoubleVibrato, EmbeddedPerSampleUse) {
    xrStreamInfo stream;
    stream.setSampleRate(48000.0f);
    stream.blockSize = 32;
    DoubleVibrato vibrato(nullptr, &stream);
    // Before a prepare with a stream there is no line: the samples stay as they came.
    float l = 0.25f, r = -0.5f;
    vibrato.processWowFlutterSample(&l, &r);
    vibrato.processFlutterSample(&l, &r);
    EXPECT_EQ(0.25f, l);
    EXPECT_EQ(-0.5f, r);
    vibrato.prepare(&stream);
    // Depth 0: in place, unchanged.
    const StereoSignal in = StereoSignal::noise(2000, 0.5f);
    for (size_t i = 0; i < in.frames(); ++i) {
        float a = in.left[i], b = in.right[i];
        vibrato.processWowFlutterSample(&a, &b);
        ASSERT_EQ(in.left[i], a);
        ASSERT_EQ(in.right[i], b);
    }
    // With depth the samples arrive late: one channel's pitch moves, both stay finite.
    vibrato.setParameter(DoubleVibrato::kDepth, 1.0f);
    vibrato.prepare(nullptr); // as embedding effects reset it: lines zeroed, same rate
    bool moved = false;
    for (size_t i = 0; i < in.frames(); ++i) {
        float a = in.left[i], b = in.right[i];
        vibrato.processFlutterSample(&a, &b);
        ASSERT_TRUE(std::isfinite(a) && std::isfinite(b));
        moved = moved || a != in.left[i];
    }
    EXPECT_TRUE(moved);
    EXPECT_GT(vibrato.delay(0), 1.0f);
}

TEST(DoubleVibrato, WithoutALineTheBlockPassesUnchanged) {
    const StereoSignal in = StereoSignal::noise(256, 0.5f);
    DoubleVibrato unprepared(nullptr, nullptr);
    unprepared.setParameter(DoubleVibrato::kDepth, 1.0f);
    StereoSignal out = in;
    float* io[2] = {out.left.data(), out.right.data()};
    unprepared.process(io, io, 256, nullptr, 0);
    EXPECT_EQ(in.left, out.left);
    VibratoRig slow(0.5f);
    slow.set(DoubleVibrato::kDepth, 1.0f);
    EXPECT_EQ(in.right, slow.run(in).right);
    VibratoRig low(2.0f, 4);
    low.set(DoubleVibrato::kDepth, 1.0f);
    for (const float v : low.run(StereoSignal::noise(500, 0.5f)).left)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace ZORV_TEST_FILE

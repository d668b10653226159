// The volume drift on its own stream (as the effects that embed it drive it: in place, at an
// offset): the shared wave's listed entries, no gate without dropouts, the lengths and gaps of
// full dropouts, the stereo offsets and own lengths, exact rates without drift, depth 0 passing
// the input, and a block before any stream passed unchanged.
#include "dsp/effects/modulation/VolumeMods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Random.h"
#include "dsp/effects/modulation/ModulationWave.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using DriftRig = zorv::test::LibraryEffectRig<VolumeMods>;

StereoSignal driftOnes(size_t frames) {
    StereoSignal s(frames);
    std::fill(s.left.begin(), s.left.end(), 1.0f);
    std::fill(s.right.begin(), s.right.end(), 1.0f);
    return s;
}

} // namespace

TEST(ModulationWave, ListedEntriesAndExtremes) {
    const float* t = modulationWaveTable();
    EXPECT_NEAR(0.0f, t[0], 1e-6f);
    EXPECT_NEAR(-1.0f, t[2500], 1e-5f);
    EXPECT_NEAR(0.0f, t[5000], 1e-6f);
    EXPECT_NEAR(1.0f, t[7500], 1e-5f);
    EXPECT_NEAR(-0.59685f, t[1000], 1e-5f);
    EXPECT_NEAR(-0.57344f, t[4000], 1e-5f);
    const auto [lo, hi] = std::minmax_element(t, t + kModulationWaveSize);
    EXPECT_NEAR(-1.00046f, *lo, 1e-5f);
    EXPECT_NEAR(1.00046f, *hi, 1e-5f);
    // A flat top: the entry the table finds and the one it is listed at differ by about 2e-6.
    EXPECT_NEAR(*lo, t[2449], 3e-6f);
    EXPECT_NEAR(0.5f * (t[1234] + t[1235]), modulationWave(t, 0.12345f), 1e-6f);
    EXPECT_NEAR(t[0], modulationWave(t, 1.0f), 1e-6f);
}

TEST(VolumeMods, DepthZeroPassesTheInputAndDropoutsZeroNeverGate) {
    DriftRig rig(1000.0f, 64);
    const StereoSignal in = StereoSignal::noise(5000, 0.5f);
    const StereoSignal out = rig.run(in, 64, 5);
    EXPECT_EQ(in.left, out.left);
    EXPECT_EQ(in.right, out.right);
    rig.set(VolumeMods::kDepth, 1.0f);
    rig.set(VolumeMods::kDropouts, 0.0f);
    rig.prepare();
    for (int block = 0; block < 600; ++block) {
        rig.run(StereoSignal(100), 100);
        ASSERT_EQ(0, rig.effect.dropoutCounter(0));
        ASSERT_EQ(1.0f, rig.effect.gate(0));
    }
}

TEST(VolumeMods, FullDropoutsLastFiveToHundredFiveMsWithGapsOfFiftyToTwoHundredFifty) {
    fastRandomSetState(777);
    DriftRig rig(1000.0f, 64); // one sample a millisecond
    rig.set(VolumeMods::kDepth, 0.8f);
    rig.set(VolumeMods::kDropouts, 1.0f);
    rig.prepare();
    int dropouts = 0;
    int32_t previous = 0;
    int gap = -1; // samples since the last dropout ended (-1: none ended yet)
    const StereoSignal one(1);
    for (int i = 0; i < 60000; ++i) {
        rig.run(one, 1);
        const int32_t now = rig.effect.dropoutCounter(0);
        if (previous == 0 && now > 0) {
            ++dropouts;
            EXPECT_GE(now + 1, 5) << i;
            EXPECT_LE(now + 1, 105) << i;
            if (gap >= 0) {
                EXPECT_GE(gap, 49) << i;
                EXPECT_LE(gap, 251) << i;
            }
            gap = -1;
        } else if (now == 0 && previous > 0) {
            gap = 0;
        } else if (now == 0 && gap >= 0) {
            ++gap;
        }
        previous = now;
    }
    // Mean length 55 ms and mean gap 150 ms: about 290 in 60 s.
    EXPECT_GT(dropouts, 200);
    EXPECT_LT(dropouts, 400);
}

TEST(VolumeMods, StereoRunsTheRightLfosHalfACycleApartWithItsOwnDropouts) {
    DriftRig rig(1000.0f, 64);
    rig.set(VolumeMods::kDepth, 0.8f);
    rig.set(VolumeMods::kDropouts, 1.0f);
    rig.set(VolumeMods::kStereo, 1.0f);
    rig.prepare();
    bool ownLength = false;
    for (int i = 0; i < 20000; ++i) {
        rig.run(StereoSignal(1), 1);
        ownLength = ownLength || rig.effect.dropoutCounter(0) != rig.effect.dropoutCounter(1);
    }
    EXPECT_TRUE(ownLength);
    for (const auto lfo : {VolumeMods::kFast, VolumeMods::kSlow}) {
        const float apart = std::fmod(rig.effect.phase(lfo, 1) - rig.effect.phase(lfo, 0) + 1.0f, 1.0f);
        EXPECT_NEAR(0.5f, apart, 1e-4f) << lfo;
    }
}

TEST(VolumeMods, DriftZeroKeepsTheRatesExact) {
    DriftRig rig;
    rig.set(VolumeMods::kDepth, 1.0f);
    rig.set(VolumeMods::kSlowDrift, 0.0f);
    rig.prepare();
    for (int block = 0; block < 100; ++block) {
        rig.run(driftOnes(441), 441);
        ASSERT_EQ(rig.effect.baseRate(VolumeMods::kFast), rig.effect.currentRate(VolumeMods::kFast));
        ASSERT_EQ(rig.effect.baseRate(VolumeMods::kSlow), rig.effect.currentRate(VolumeMods::kSlow));
    }
    // With drift, the rates wander.
    rig.set(VolumeMods::kFastDrift, 1.0f);
    rig.run(driftOnes(44100));
    EXPECT_NE(rig.effect.baseRate(VolumeMods::kFast), rig.effect.currentRate(VolumeMods::kFast));
}

TEST(VolumeMods, DepthLowersTheLevelOnly) {
    DriftRig rig;
    rig.set(VolumeMods::kDepth, 1.0f);
    rig.prepare();
    const StereoSignal out = rig.run(driftOnes(44100 * 2), 100, 3);
    float lowest = 1.0f;
    for (const float v : out.left) {
        ASSERT_LE(v, 1.0005f); // the wave's extremes lie 0.046 % beyond 1
        ASSERT_GE(v, 0.0f);
        lowest = std::min(lowest, v);
    }
    EXPECT_LT(lowest, 0.5f);
}

TEST(VolumeMods, WithoutAStreamTheBlockPassesUnchanged) {
    const StereoSignal in = StereoSignal::noise(256, 0.5f);
    VolumeMods unprepared(nullptr, nullptr);
    unprepared.setParameter(VolumeMods::kDepth, 1.0f);
    StereoSignal out = in;
    float* io[2] = {out.left.data(), out.right.data()};
    unprepared.process(io, io, 256, nullptr, 0);
    EXPECT_EQ(in.left, out.left);
    DriftRig slow(0.5f);
    slow.set(VolumeMods::kDepth, 1.0f);
    EXPECT_EQ(in.right, slow.run(in).right);
}

} // namespace ZORV_TEST_FILE

// The tremolo and auto-pan on its own stream: Depth 0 in both shapes, the alternating linear
// gains of "Pan", the square's floor and its "Trem" timing, the synced phase and its offset,
// and a stream without a usable tempo.
#include "dsp/effects/modulation/VintageTremolo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using TremoloRig = zorv::test::LibraryEffectRig<VintageTremolo>;

StereoSignal ones(size_t frames) {
    StereoSignal s(frames);
    std::fill(s.left.begin(), s.left.end(), 1.0f);
    std::fill(s.right.begin(), s.right.end(), 1.0f);
    return s;
}

size_t indexOfMin(const std::vector<float>& x, size_t from, size_t to) {
    return static_cast<size_t>(std::min_element(x.begin() + static_cast<std::ptrdiff_t>(from),
                                                x.begin() + static_cast<std::ptrdiff_t>(to)) - x.begin());
}

// Seconds of the time constant of a one-pole follower coefficient at 44.1 kHz.
double timeConstant(float coefficient) { return -1.0 / (44100.0 * std::log(1.0 - static_cast<double>(coefficient))); }

} // namespace

TEST(VintageTremolo, DepthZeroPassesTheInputInBothShapes) {
    const StereoSignal noise = StereoSignal::noise(20000, 0.5f);
    for (const float shape : {0.0f, 1.0f}) {
        for (const float mode : {0.0f, 1.0f}) {
            TremoloRig rig;
            rig.set(VintageTremolo::kDepth, 0.0f);
            rig.set(VintageTremolo::kShape, shape);
            rig.set(VintageTremolo::kMode, mode);
            rig.prepare();
            const StereoSignal out = rig.run(noise, 100, 2);
            EXPECT_EQ(noise.left, out.left);
            EXPECT_EQ(noise.right, out.right);
        }
    }
}

// "Pan", sine: out = in x gain (linear); the channels dip half a cycle apart.
TEST(VintageTremolo, PanSineDipsTheChannelsAlternately) {
    TremoloRig rig;
    rig.set(VintageTremolo::kShape, 0.0f);
    rig.set(VintageTremolo::kMode, 1.0f);
    rig.set(VintageTremolo::kDepth, 1.0f);
    rig.set(VintageTremolo::kRate, 0.5f); // 0.25 x 52^0.5 = 1.80 Hz
    rig.prepare();
    const StereoSignal out = rig.run(ones(44100 * 2));
    EXPECT_EQ(out.left.back(), rig.effect.leftGain());
    EXPECT_EQ(out.right.back(), rig.effect.rightGain());
    const double period = 44100.0 / (0.25 * std::sqrt(52.0));
    const auto start = static_cast<size_t>(period);
    const size_t left = indexOfMin(out.left, start, start + static_cast<size_t>(period));
    const size_t right = indexOfMin(out.right, left, left + static_cast<size_t>(period));
    EXPECT_NEAR(0.5 * period, static_cast<double>(right - left), 0.02 * period);
    EXPECT_LT(out.left[left], 0.1f);
    EXPECT_GT(out.right[left], 0.9f);
}

TEST(VintageTremolo, SquareFloorAndTremTiming) {
    TremoloRig rig;
    rig.set(VintageTremolo::kDepth, 1.0f);
    rig.set(VintageTremolo::kRate, 0.0f); // 0.25 Hz: 1.7 s at the floor, many fall times
    rig.prepare();
    const StereoSignal out = rig.run(ones(44100 * 4));
    const float floor = *std::min_element(out.left.begin(), out.left.end());
    EXPECT_NEAR(1e-16, floor, 1e-18);
    EXPECT_FLOAT_EQ(0.58f, rig.effect.duty());
    EXPECT_NEAR(0.0166, timeConstant(rig.effect.riseCoefficient()), 0.0002);
    EXPECT_NEAR(0.061, timeConstant(rig.effect.fallCoefficient()), 0.0005);
    // The level stays up for 58 % of the cycle: it starts to fall at 0.58 x 4 s.
    const auto fallsAt = static_cast<size_t>(std::find_if(out.left.begin(), out.left.end(),
                                                          [](float v) { return v < 0.5f; }) - out.left.begin());
    EXPECT_NEAR(0.58 * 4.0 * 44100.0, static_cast<double>(fallsAt), 0.03 * 44100.0);
}

// Synced, the phase is set from the song position at each block start: Sync Phase 0 deg adds a
// whole cycle (no shift); -180 and +180 deg both add half a cycle.
TEST(VintageTremolo, SyncPhaseOffsets) {
    struct Case {
        float value;
        double cycles;
    };
    for (const Case c : {Case{0.5f, 0.0}, Case{0.0f, 0.5}, Case{1.0f, 0.5}, Case{0.25f, 0.25}, Case{0.75f, 0.75}}) {
        TremoloRig rig(44100.0f, 64);
        rig.set(VintageTremolo::kSync, 1.0f);
        rig.set(VintageTremolo::kSyncPhase, c.value);
        rig.prepare();
        rig.position = 3.3;
        rig.run(StereoSignal(64), 64, 7); // the block starts at frame 7 of the call's buffers
        // "8" at the default Rate: 2 cycles a beat.
        const double expected = std::fmod((3.3 + 64.0 / rig.samplesPerBeat()) * 2.0 + c.cycles, 1.0);
        const double got = rig.effect.lfoPhase();
        EXPECT_NEAR(0.0, std::remainder(expected - got, 1.0), 1e-4) << c.value;
    }
}

// A phase wraps only once it passes 1: "Pan" with a standing synced LFO at half a cycle puts the
// right channel at exactly 1, the end of its cycle and past the square's duty, so it falls to the
// floor while the left channel (0.5, inside the duty) stays up.
TEST(VintageTremolo, PhaseOfExactlyOneIsTheCycleEnd) {
    TremoloRig rig;
    rig.set(VintageTremolo::kSync, 1.0f);
    rig.set(VintageTremolo::kSyncPhase, 0.0f); // -180 deg: half a cycle
    rig.set(VintageTremolo::kMode, 1.0f);
    rig.set(VintageTremolo::kDepth, 1.0f);
    rig.prepare();
    rig.stream.beatsPerSample = 0.0; // no tempo: the LFO stands
    rig.effect.update(TremoloRig::kTempoChanged, 0.0);
    rig.position = 0.0;
    const StereoSignal out = rig.run(ones(44100));
    EXPECT_FLOAT_EQ(0.5f, rig.effect.lfoPhase());
    EXPECT_FLOAT_EQ(1.0f, out.left.back());
    EXPECT_LT(out.right.back(), 1e-6f);
}

TEST(VintageTremolo, UnusableTempoStopsTheSyncedLfo) {
    for (const double beatsPerSample : {std::numeric_limits<double>::quiet_NaN(), 0.0, -1.0,
                                        std::numeric_limits<double>::infinity()}) {
        TremoloRig rig;
        rig.set(VintageTremolo::kSync, 1.0f);
        rig.stream.beatsPerSample = beatsPerSample;
        rig.effect.update(TremoloRig::kTempoChanged, 0.0);
        EXPECT_EQ(0.0f, rig.effect.lfoIncrement());
        rig.position = std::numeric_limits<double>::quiet_NaN();
        const StereoSignal out = rig.run(StereoSignal::noise(4096, 0.5f));
        for (const float v : out.left)
            ASSERT_TRUE(std::isfinite(v));
    }
}

} // namespace ZORV_TEST_FILE

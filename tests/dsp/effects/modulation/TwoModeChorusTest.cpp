// The two-mode chorus on its own stream: the sweep of each mode, the dry/wet ends, the hiss
// only while a mode is on, the untouched block with both switches off, the line length, a
// call of four blocks, and separate buffers against in-place rendering.
#include "dsp/effects/modulation/TwoModeChorus.h"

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

using TwoModeRig = zorv::test::LibraryEffectRig<TwoModeChorus>;

// The extremes start inverted, so the first measured frame replaces both. hz stays 0 when fewer
// than two cycle starts are found, which then fails the rate check instead of dividing by zero.
struct Sweep {
    float shortestMs = 1e9f, longestMs = 0.0f;
    double hz = 0.0;
    float sumMs = 0.0f; // left + right delay, the same at every frame
};

// Renders `seconds` frame by frame after the glides have settled; the sweep of the left tap.
Sweep sweepOf(TwoModeRig& rig, double seconds) {
    // One second of silence goes first; a delay still gliding to the mode's range would otherwise
    // be taken as an extreme of the sweep.
    rig.silence(44100);
    Sweep sweep;
    const auto frames = static_cast<size_t>(seconds * 44100.0);
    std::vector<float> delays;
    // The kernel is asked for its delay between calls, so each call renders a single frame to
    // catch every step of the sweep. Dividing by 44.1 turns frames into milliseconds, which ties
    // this helper to a rig at 44.1 kHz.
    for (size_t i = 0; i < frames; ++i) {
        rig.run(StereoSignal(1), 1);
        const float left = rig.effect.kernel().leftDelay() / 44.1f;
        delays.push_back(left);
        sweep.shortestMs = std::min(sweep.shortestMs, left);
        sweep.longestMs = std::max(sweep.longestMs, left);
        // Overwritten at each frame, so the last one is what remains; that is enough only because
        // the two taps move in opposition and their sum is constant.
        sweep.sumMs = left + rig.effect.kernel().rightDelay() / 44.1f;
    }
    // Cycles: upward crossings of the mid value.
    const float mid = 0.5f * (sweep.shortestMs + sweep.longestMs);
    std::vector<size_t> ups;
    for (size_t i = 1; i < delays.size(); ++i)
        if (delays[i - 1] < mid && delays[i] >= mid)
            ups.push_back(i);
    // n crossings enclose n - 1 whole periods, and the partial cycles at both ends are left out.
    // At 0.513 Hz a period is about 85965 frames, so three crossings span about 171930 and give
    // 44100 * 2 / 171930 = 0.513.
    if (ups.size() >= 2)
        sweep.hz = 44100.0 * static_cast<double>(ups.size() - 1) / static_cast<double>(ups.back() - ups.front());
    return sweep;
}

} // namespace

TEST(TwoModeChorus, EachModeSweepsItsRangeAtItsRate) {
    struct Case {
        float one, two;
        float shortestMs, longestMs, sumMs;
        double hz;
        double seconds;
    };
    // In each row the sum is shortest plus longest: 1.66 + 5.35 = 7.01. With both switches on, the
    // span is a quarter of 3.64335 - 0.83, so the longest is 0.83 + 0.7033 = 1.5333 ms. The
    // durations cover at least three cycles, enough for the two crossings the rate needs.
    for (const Case c : {Case{1, 0, 1.66f, 5.35f, 7.01f, 0.513, 6.0}, Case{0, 1, 1.66f, 5.35f, 7.01f, 0.863, 4.0},
                         Case{1, 1, 0.83f, 1.5333f, 0.83f * 2 + 0.25f * (3.64335f - 0.83f), 9.75, 1.0}}) {
        TwoModeRig rig;
        rig.set(TwoModeChorus::kChorusOne, c.one);
        rig.set(TwoModeChorus::kChorusTwo, c.two);
        rig.prepare();
        const Sweep s = sweepOf(rig, c.seconds);
        EXPECT_NEAR(c.shortestMs, s.shortestMs, 0.01f) << c.hz;
        EXPECT_NEAR(c.longestMs, s.longestMs, 0.01f) << c.hz;
        EXPECT_NEAR(c.sumMs, s.sumMs, 0.001f) << c.hz; // the right tap runs opposite
        EXPECT_NEAR(c.hz, s.hz, 0.02 * c.hz) << c.hz;
    }
}

TEST(TwoModeChorus, DryWetEnds) {
    TwoModeRig rig;
    rig.set(TwoModeChorus::kChorusOne, 1.0f);
    rig.set(TwoModeChorus::kMix, 0.0f);
    rig.prepare();
    const StereoSignal in = StereoSignal::noise(5000, 0.5f);
    const StereoSignal dry = rig.run(in, 64, 2);
    // At Mix 0 both sides carry the mono mean of the input, compared exactly from the first frame,
    // so prepare must leave no wet remainder to fade out.
    for (size_t i = 0; i < in.frames(); ++i) {
        ASSERT_EQ((in.left[i] + in.right[i]) * 0.5f, dry.left[i]) << i;
        ASSERT_EQ((in.left[i] + in.right[i]) * 0.5f, dry.right[i]) << i;
    }
    rig.set(TwoModeChorus::kMix, 1.0f);
    rig.prepare();
    rig.run(in);
    EXPECT_EQ(1.0f, rig.effect.kernel().wetLevel());
    // A DC input comes out of a filtered tap at 1.75 times its level.
    StereoSignal dc(20000);
    std::fill(dc.left.begin(), dc.left.end(), 0.2f);
    std::fill(dc.right.begin(), dc.right.end(), 0.2f);
    const StereoSignal wet = rig.run(dc);
    // The level first goes through the curve x(27 + x²) / (27 + 9x²). For x = 0.2 that is 0.2 *
    // 27.04 / 27.36 = 0.19766, and 1.75 times it gives about 0.3459. Only the last frame is
    // compared, once the line and filters have filled with the constant.
    const float saturated = 0.2f * (27.0f + 0.04f) / (27.0f + 0.36f);
    EXPECT_NEAR(1.75f * saturated, wet.left.back(), 1e-5f);
    EXPECT_NEAR(1.75f * saturated, wet.right.back(), 1e-5f);
}

TEST(TwoModeChorus, HissOnlyWhileAModeIsOn) {
    TwoModeRig rig;
    rig.set(TwoModeChorus::kNoise, 1.0f);
    // The noise setting alone gives no level; it takes effect with a mode switch, and the level
    // follows the switches without a render in between.
    EXPECT_EQ(0.0f, rig.effect.noiseLevel());
    rig.silence(4410);
    EXPECT_EQ(0.0f, zorv::test::peakOf(rig.silence(4410).left));
    rig.set(TwoModeChorus::kChorusTwo, 1.0f);
    EXPECT_EQ(TwoModeChorus::kNoiseLevel, rig.effect.noiseLevel());
    // With silent input and no wet share, what is left at the output is the hiss itself, so its
    // peak can be bounded from both sides.
    rig.set(TwoModeChorus::kMix, 0.0f);
    rig.silence(44100);
    const float peak = zorv::test::peakOf(rig.silence(44100).left);
    EXPECT_LE(peak, 0.0005f);
    EXPECT_GT(peak, 0.0004f);
    rig.set(TwoModeChorus::kChorusTwo, 0.0f);
    EXPECT_EQ(0.0f, rig.effect.noiseLevel());
}

TEST(TwoModeChorus, BothOffAndSettledLeavesTheBlockUntouched) {
    TwoModeRig rig;
    // 251 frames are about 5.69 ms at 44.1 kHz, a little more than the longest read of 5.35 ms,
    // about 236 frames.
    EXPECT_EQ(251, rig.effect.kernel().lineLength());
    rig.silence(44100); // the wet level fades from the mix value to 0
    const StereoSignal in = StereoSignal::noise(5000, 0.5f);
    const StereoSignal out = rig.run(in, 100, 3);
    EXPECT_EQ(in.left, out.left);
    EXPECT_EQ(in.right, out.right);
    // Separate output buffers are filled with the input too.
    StereoSignal apart(100);
    StereoSignal source = StereoSignal::noise(100, 0.5f);
    float* ins[2] = {source.left.data(), source.right.data()};
    float* outs[2] = {apart.left.data(), apart.right.data()};
    rig.effect.process(ins, outs, 100, nullptr, 0);
    EXPECT_EQ(source.left, apart.left);
    EXPECT_EQ(source.right, apart.right);
}

TEST(TwoModeChorus, FourBlocksInOneCallEqualFourCalls) {
    TwoModeRig one(44100.0f, 128), four(44100.0f, 128);
    for (auto* rig : {&one, &four}) {
        rig->set(TwoModeChorus::kChorusOne, 1.0f);
        rig->set(TwoModeChorus::kNoise, 1.0f);
        rig->prepare();
    }
    const StereoSignal in = StereoSignal::noise(512 * 8, 0.5f);
    // The hiss draws from a random state shared by all instances. Both renders start from the same
    // seed and run one after the other; interleaving them or dropping the second seeding would
    // give them different hiss.
    fastRandomSetState(12345);
    const StereoSignal a = one.run(in, 512, 5);
    fastRandomSetState(12345);
    const StereoSignal b = four.run(in, 128, 5);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(TwoModeChorus, SeparateBuffersMatchInPlace) {
    TwoModeRig inPlace, apart;
    for (auto* rig : {&inPlace, &apart}) {
        rig->set(TwoModeChorus::kChorusOne, 1.0f);
        rig->prepare();
    }
    // The length is a multiple of 128, so the pointers advanced in the loop below never reach past
    // the end.
    StereoSignal signal = StereoSignal::noise(128 * 20, 0.5f);
    const StereoSignal expected = inPlace.run(signal);
    StereoSignal out(signal.frames());
    for (size_t done = 0; done < signal.frames(); done += 128) {
        float* ins[2] = {signal.left.data() + done, signal.right.data() + done};
        float* outs[2] = {out.left.data() + done, out.right.data() + done};
        apart.effect.process(ins, outs, 128, nullptr, 0);
    }
    EXPECT_EQ(expected.left, out.left);
    EXPECT_EQ(expected.right, out.right);
}

TEST(TwoModeChorus, WithoutALineTheBlockPassesUnchanged) {
    const StereoSignal in = StereoSignal::noise(256, 0.5f);
    TwoModeChorus unprepared(nullptr, nullptr);
    unprepared.setParameter(TwoModeChorus::kChorusOne, 1.0f);
    StereoSignal out = in;
    float* io[2] = {out.left.data(), out.right.data()};
    unprepared.process(io, io, 256, nullptr, 0);
    EXPECT_EQ(in.left, out.left);
    TwoModeRig slow(0.5f);
    slow.set(TwoModeChorus::kChorusOne, 1.0f);
    const StereoSignal passed = slow.run(in);
    EXPECT_EQ(in.left, passed.left);
    EXPECT_EQ(in.right, passed.right);
    // A very low but usable rate keeps its glides and reads finite.
    TwoModeRig low(5.0f, 4);
    low.set(TwoModeChorus::kChorusOne, 1.0f);
    low.set(TwoModeChorus::kChorusTwo, 1.0f);
    for (const float v : low.run(in).right)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace ZORV_TEST_FILE

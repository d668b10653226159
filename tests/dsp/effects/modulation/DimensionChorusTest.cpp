// The dimension chorus on its own stream: the swing that remains at depth 0, the LFO's cycle
// at both speed ends and its turn upward, identical wet parts without spread, the mono mode
// writing both sides from the left array, and a block with no line passed unchanged.
#include "dsp/effects/modulation/DimensionChorus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using DimensionRig = zorv::test::LibraryEffectRig<DimensionChorus>;

} // namespace

TEST(DimensionChorus, DepthZeroStillSwingsOneMillisecond) {
    DimensionRig rig;
    rig.set(DimensionChorus::kDepth, 0.0f);
    rig.set(DimensionChorus::kSpeed, 1.0f); // a cycle in 2 s
    rig.prepare();
    float shortest = 1e9f, longest = 0.0f;
    // 884 blocks of 100 frames make 88400 samples, just over the 88200 of one 2 s cycle, so the
    // distance passes both extremes wherever the cycle starts. It is read only once per block, so
    // a peak between two reads is slightly missed; the tolerance of one sample leaves room for
    // that.
    for (int block = 0; block < 44100 * 2 / 100 + 2; ++block) {
        rig.run(StereoSignal(100), 100);
        shortest = std::min(shortest, rig.effect.tapDistance(0));
        longest = std::max(longest, rig.effect.tapDistance(0));
    }
    // Intensity 50 %: 6.25 ms; the swing is ±1 ms.
    EXPECT_NEAR(0.00625f * 44100.0f - 44.1f, shortest, 1.0f);
    // At 44100 Hz the centre is 275.6 samples, which puts the two ends near 231.5 and 319.7.
    EXPECT_NEAR(0.00625f * 44100.0f + 44.1f, longest, 1.0f);
}

TEST(DimensionChorus, SpeedEndsGiveOneCycleInTwentyAndInTwoSeconds) {
    struct Case {
        float x;
        double seconds;
    };
    for (const Case c : {Case{0.0f, 20.0}, Case{1.0f, 2.0}}) {
        DimensionRig rig(1000.0f, 64); // a low rate keeps the count short
        rig.set(DimensionChorus::kSpeed, c.x);
        rig.prepare();
        // Count the samples between two upward passes through 0.
        std::vector<size_t> ups;
        float before = rig.effect.lfo();
        // Two and a half cycles hold at least two upward passes from any starting phase: 50000
        // samples at the slow end, 5000 at the fast one.
        for (size_t i = 0; i < static_cast<size_t>(2.5 * c.seconds * 1000.0); ++i) {
            // Single-frame runs let the LFO be read after every sample, so a pass is located to
            // the sample.
            rig.run(StereoSignal(1), 1);
            const float now = rig.effect.lfo();
            // With one strict and one inclusive comparison, a value landing exactly on 0 counts
            // once.
            if (before < 0.0f && now >= 0.0f)
                ups.push_back(i);
            before = now;
        }
        // This has to stop the test, since the next check reads the first two entries.
        ASSERT_GE(ups.size(), 2u) << c.x;
        EXPECT_NEAR(c.seconds * 1000.0, static_cast<double>(ups[1] - ups[0]), 2.0) << c.x;
    }
}

TEST(DimensionChorus, SpeedChangeTurnsTheLfoUpward) {
    DimensionRig rig(1000.0f, 64);
    rig.set(DimensionChorus::kSpeed, 1.0f);
    rig.run(StereoSignal(700), 1); // past the top: heading down
    const float a = rig.effect.lfo();
    rig.run(StereoSignal(1), 1);
    ASSERT_LT(rig.effect.lfo(), a);
    // The value written is the one already set, so the write itself has to turn the LFO, not a
    // difference in speed.
    rig.set(DimensionChorus::kSpeed, 1.0f);
    const float b = rig.effect.lfo();
    rig.run(StereoSignal(1), 1);
    EXPECT_GT(rig.effect.lfo(), b);
}

TEST(DimensionChorus, MixZeroAndNoSpreadAndTheHighPass) {
    EXPECT_NEAR(0.0052439f, DimensionRig().effect.highPass(), 1e-6f);
    EXPECT_EQ(727, DimensionRig().effect.lineLength());
    const StereoSignal in = StereoSignal::noise(10000, 0.5f);
    DimensionRig dry;
    dry.set(DimensionChorus::kMix, 0.0f);
    dry.prepare();
    const StereoSignal out = dry.run(in, 100, 3);
    // Equality is exact: at mix 0 not even a tiny residue of the wet path may reach the output.
    EXPECT_EQ(in.left, out.left);
    EXPECT_EQ(in.right, out.right);
    DimensionRig narrow;
    narrow.set(DimensionChorus::kSpread, 0.0f);
    narrow.prepare();
    const StereoSignal wet = narrow.run(in);
    // The two noise inputs differ, so each side's own input is subtracted first; what remains is
    // the wet part alone.
    for (size_t i = 0; i < in.frames(); i += 7)
        ASSERT_NEAR(wet.left[i] - in.left[i], wet.right[i] - in.right[i], 1e-6f) << i;
}

TEST(DimensionChorus, MonoModeWritesBothSidesFromTheLeftArray) {
    DimensionRig a, b;
    for (auto* rig : {&a, &b}) {
        rig->set(DimensionChorus::kMonoMode, 1.0f);
        rig->prepare();
    }
    StereoSignal one = StereoSignal::noise(4000, 0.5f), two = one;
    // Whatever arrives on the right makes no difference.
    std::fill(two.right.begin(), two.right.end(), 0.9f);
    const StereoSignal x = a.run(one), y = b.run(two);
    EXPECT_EQ(x.left, y.left);
    EXPECT_EQ(x.right, y.right);
    // These two checks rule out a block that merely passed through, which would satisfy the left
    // comparison above.
    EXPECT_NE(x.left, one.left);
    EXPECT_NE(x.right, one.right);
}

TEST(DimensionChorus, SeparateBuffersMatchInPlace) {
    for (const float mono : {0.0f, 1.0f}) {
        DimensionRig inPlace, apart;
        for (auto* rig : {&inPlace, &apart}) {
            rig->set(DimensionChorus::kMonoMode, mono);
            rig->prepare();
        }
        // The length is a whole number of 128-frame calls, so the last one ends exactly at the end
        // of the arrays.
        StereoSignal signal = StereoSignal::noise(128 * 20, 0.5f);
        const StereoSignal expected = inPlace.run(signal);
        StereoSignal out(signal.frames());
        for (size_t done = 0; done < signal.frames(); done += 128) {
            float* ins[2] = {signal.left.data() + done, signal.right.data() + done};
            float* outs[2] = {out.left.data() + done, out.right.data() + done};
            apart.effect.process(ins, outs, 128, nullptr, 0);
        }
        EXPECT_EQ(expected.left, out.left) << mono;
        EXPECT_EQ(expected.right, out.right) << mono;
    }
}

TEST(DimensionChorus, WithoutALineTheBlockPassesUnchanged) {
    const StereoSignal in = StereoSignal::noise(256, 0.5f);
    DimensionChorus unprepared(nullptr, nullptr);
    // The block is processed in place, so it works on a copy and the input stays available for
    // comparison.
    StereoSignal out = in;
    float* io[2] = {out.left.data(), out.right.data()};
    unprepared.process(io, io, 256, nullptr, 0);
    EXPECT_EQ(in.left, out.left);
    DimensionRig slow(0.5f);
    EXPECT_EQ(in.right, slow.run(in).right);
    // At 20 Hz the 6.25 ms centre delay is only 0.125 samples, so this covers delays far below one
    // sample; the output just has to stay finite.
    DimensionRig low(20.0f, 4);
    for (const float v : low.run(StereoSignal::noise(5000, 0.5f)).left)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace ZORV_TEST_FILE

// The chorus on its own stream: the mono sum at unity, tap positions at depth 0 and at the
// longest settings, the phase offset, the feedback loop, an immediate rate change, settled blocks
// against single frames, and a block with no line (before a stream, or at a rate below 1 Hz)
// passed unchanged.
#include "dsp/effects/modulation/Chorus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using ChorusRig = zorv::test::LibraryEffectRig<Chorus>;

StereoSignal chorusDc(size_t frames, float level) {
    StereoSignal s(frames);
    std::fill(s.left.begin(), s.left.end(), level);
    std::fill(s.right.begin(), s.right.end(), level);
    return s;
}

} // namespace

TEST(Chorus, FullMixWithoutFeedbackGivesAMonoDcAtUnity) {
    ChorusRig rig;
    rig.set(Chorus::kMix, 1.0f);
    rig.set(Chorus::kFeedback, 0.0f);
    const StereoSignal out = rig.run(chorusDc(44100, 0.5f), 100, 5);
    EXPECT_NEAR(0.0f, rig.effect.dryGain(), 1e-6f);
    EXPECT_NEAR(0.25f, rig.effect.wetGain(), 1e-6f);
    EXPECT_NEAR(0.5f, out.left.back(), 1e-4f);
    EXPECT_NEAR(0.5f, out.right.back(), 1e-4f);
}

TEST(Chorus, DepthZeroPutsBothTapsOneSampleBeyondThePreDelay) {
    ChorusRig rig;
    rig.set(Chorus::kDepth, 0.0f);
    rig.set(Chorus::kMix, 1.0f);
    rig.prepare();
    // 6 ms = 264.6 samples: the pair's first read lies 265 and 266 samples back.
    const StereoSignal out = rig.run(StereoSignal::click(1000, 1.0f, 1.0f, 10));
    EXPECT_FLOAT_EQ(264.6f, rig.effect.tapDelay(0));
    EXPECT_FLOAT_EQ(264.6f, rig.effect.tapDelay(1));
    size_t first = 0;
    while (first < out.left.size() && std::fabs(out.left[first]) < 1e-5f)
        ++first;
    EXPECT_EQ(10u + 265u, first);
    EXPECT_EQ(out.left, out.right);
}

TEST(Chorus, LongestDelayStaysInsideTheLine) {
    for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
        ChorusRig rig(rate);
        rig.set(Chorus::kDepth, 1.0f);
        rig.set(Chorus::kPreDelay, 1.0f);
        rig.set(Chorus::kRate, 1.0f); // 10 Hz: a full sweep in 0.1 s
        rig.prepare();
        float longest = 0.0f;
        const StereoSignal noise = StereoSignal::noise(64, 0.5f);
        for (int block = 0; block < static_cast<int>(0.2f * rate) / 64; ++block) {
            rig.run(noise, 64);
            longest = std::max({longest, rig.effect.tapDelay(0), rig.effect.tapDelay(1)});
        }
        EXPECT_NEAR(0.048f * rate, longest, 0.02f * rate * 0.001f + 0.05f);
        // The second read of the pair ends 1.5 samples beyond, one more for the write offset.
        EXPECT_LT(longest + 2.5f, static_cast<float>(rig.effect.lineLength()));
    }
}

TEST(Chorus, OffsetZeroGivesIdenticalTapsAndHalfTurnsEitherWayAgree) {
    const StereoSignal in = StereoSignal::noise(20000, 0.5f);
    ChorusRig centre;
    centre.set(Chorus::kOffset, 0.5f);
    centre.prepare();
    const StereoSignal mono = centre.run(in);
    // The wet parts agree; the dry parts differ by the inputs' difference only.
    for (size_t i = 0; i < in.frames(); i += 97)
        EXPECT_NEAR(mono.left[i] - 0.75f * in.left[i], mono.right[i] - 0.75f * in.right[i], 1e-5f) << i;
    ChorusRig minus, plus;
    minus.set(Chorus::kOffset, 0.0f);
    plus.set(Chorus::kOffset, 1.0f);
    minus.prepare();
    plus.prepare();
    const StereoSignal a = minus.run(in), b = plus.run(in);
    for (size_t i = 0; i < in.frames(); i += 97) {
        EXPECT_NEAR(a.left[i], b.left[i], 1e-4f) << i;
        EXPECT_NEAR(a.right[i], b.right[i], 1e-4f) << i;
    }
}

TEST(Chorus, FullFeedbackRingsWithoutGrowing) {
    ChorusRig rig;
    rig.set(Chorus::kFeedback, 1.0f);
    rig.set(Chorus::kMix, 0.5f);
    rig.prepare();
    rig.run(StereoSignal::noise(44100, 0.5f));
    EXPECT_NEAR(0.98f, rig.effect.loopGain(), 1e-6f);
    const StereoSignal tail = rig.silence(44100 * 4);
    const float early = zorv::test::peakOf(tail.left, 0, 44100);
    const float late = zorv::test::peakOf(tail.left, 3 * 44100);
    EXPECT_GT(early, 1e-3f); // it rings
    EXPECT_LT(late, early);
    // Without mix there is no loop at all.
    rig.set(Chorus::kMix, 0.0f);
    rig.silence(44100);
    EXPECT_EQ(0.0f, rig.effect.loopGain());
}

TEST(Chorus, RateChangeActsAtTheNextSample) {
    ChorusRig same, changed;
    const StereoSignal in = StereoSignal::noise(1000, 0.5f);
    same.run(in);
    changed.run(in);
    EXPECT_EQ(same.effect.tapDelay(0), changed.effect.tapDelay(0));
    changed.set(Chorus::kRate, 1.0f);
    same.run(StereoSignal(1), 1);
    changed.run(StereoSignal(1), 1);
    EXPECT_NE(same.effect.tapDelay(0), changed.effect.tapDelay(0));
}

TEST(Chorus, MixZeroPassesTheInputOnceTheLineHasDecayed) {
    ChorusRig rig;
    rig.set(Chorus::kMix, 0.0f);
    rig.prepare();
    const StereoSignal in = StereoSignal::noise(10000, 0.5f);
    const StereoSignal out = rig.run(in, 100, 3);
    // The line still runs on its denormal guard: the taps add about 3e-8.
    for (size_t i = 0; i < in.frames(); ++i) {
        ASSERT_NEAR(in.left[i], out.left[i], 1e-7f) << i;
        ASSERT_NEAR(in.right[i], out.right[i], 1e-7f) << i;
    }
}

// Once its values have settled the chorus renders four frames at a time wherever none of the four
// reads what an earlier one writes: the same samples as frame by frame (calls of three frames),
// with reads a frame or two back (where the four fall back to single frames), the longest delays,
// full feedback and both wave shapes.
TEST(Chorus, SettledBlocksRenderTheSameSamplesAsSingleFrames) {
    struct Case {
        float rate, depth, preDelay, feedback, wave, speed;
    };
    for (const Case& c : {Case{44100.0f, 0.2f, 0.45f, 0.0f, 1.0f, 0.25f}, Case{48000.0f, 0.3f, 0.02f, 0.9f, 0.0f, 0.8f},
                          Case{96000.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, pre-delay " << c.preDelay);
        ChorusRig single(c.rate), blocks(c.rate);
        for (ChorusRig* rig : {&single, &blocks}) {
            rig->set(Chorus::kDepth, c.depth);
            rig->set(Chorus::kPreDelay, c.preDelay);
            rig->set(Chorus::kFeedback, c.feedback);
            rig->set(Chorus::kLfoWave, c.wave);
            rig->set(Chorus::kRate, c.speed);
            rig->set(Chorus::kMix, 0.6f);
            rig->prepare();
            rig->run(StereoSignal::noise(static_cast<size_t>(0.5f * c.rate), 0.5f), 64); // the wet gain settles
        }
        const StereoSignal in = StereoSignal::noise(static_cast<size_t>(0.3f * c.rate), 0.5f, 7);
        const StereoSignal frames = single.run(in, 3);
        const StereoSignal fours = blocks.run(in, 64);
        ASSERT_EQ(frames.left, fours.left);
        ASSERT_EQ(frames.right, fours.right);
        EXPECT_GT(zorv::test::peakOf(fours.left, 0), 0.05f);
    }
}

TEST(Chorus, WithoutALineTheBlockPassesUnchanged) {
    const StereoSignal in = StereoSignal::noise(256, 0.5f);
    Chorus unprepared(nullptr, nullptr);
    StereoSignal out = in;
    float* io[2] = {out.left.data(), out.right.data()};
    unprepared.process(io, io, 256, nullptr, 0);
    EXPECT_EQ(in.left, out.left);
    ChorusRig slow(0.5f);
    EXPECT_EQ(0, slow.effect.lineLength());
    const StereoSignal passed = slow.run(in);
    EXPECT_EQ(in.left, passed.left);
    EXPECT_EQ(in.right, passed.right);
    // A very low but usable rate still keeps its reads and writes apart.
    ChorusRig low(10.0f, 4);
    low.set(Chorus::kDepth, 1.0f);
    low.set(Chorus::kPreDelay, 1.0f);
    for (const float v : low.run(in).left)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace ZORV_TEST_FILE

// The ensemble on its own stream: a constant input through the first pass and the 0.6 loop,
// identical wet parts without width, voices that never play backwards, and a block with no
// line passed unchanged.
#include "dsp/effects/modulation/Ensemble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using EnsembleRig = zorv::test::LibraryEffectRig<Ensemble>;

StereoSignal ensembleDc(size_t frames, float level) {
    StereoSignal s(frames);
    std::fill(s.left.begin(), s.left.end(), level);
    std::fill(s.right.begin(), s.right.end(), level);
    return s;
}

} // namespace

TEST(Ensemble, ConstantInputGivesNineTenthsThenSettlesAtTwoAndAQuarter) {
    EnsembleRig rig;
    rig.set(Ensemble::kMix, 1.0f);
    rig.set(Ensemble::kDepth, 0.0f);
    rig.set(Ensemble::kDelay, 0.6455f); // 10 ms: voices at 441, 397 and 485 samples
    rig.prepare();
    rig.silence(44100); // the wet level fades in, the voices reach their delays
    EXPECT_EQ(0.0f, rig.effect.dryGain());
    const StereoSignal out = rig.run(ensembleDc(44100, 1.0f));
    // All three voices hold the first pass; the loop has not come round yet.
    EXPECT_NEAR(0.9f, out.left[600], 1e-4f);
    EXPECT_NEAR(0.9f, out.right[600], 1e-4f);
    EXPECT_NEAR(2.25f, out.left.back(), 1e-3f);
    EXPECT_NEAR(2.25f, out.right.back(), 1e-3f);
}

TEST(Ensemble, WidthZeroGivesIdenticalWetParts) {
    EnsembleRig rig;
    rig.set(Ensemble::kWidth, 0.0f);
    rig.prepare();
    const StereoSignal in = StereoSignal::noise(20000, 0.5f);
    const StereoSignal out = rig.run(in);
    const float dry = rig.effect.dryGain();
    for (size_t i = 0; i < in.frames(); i += 11)
        ASSERT_NEAR(out.left[i] - dry * in.left[i], out.right[i] - dry * in.right[i], 1e-5f) << i;
}

TEST(Ensemble, AFarTargetStopsTheVoiceInsteadOfReversing) {
    EnsembleRig rig;
    rig.set(Ensemble::kDepth, 0.0f);
    rig.set(Ensemble::kDelay, 1.0f); // 24 ms: far beyond the 100 samples the voices restart at
    rig.prepare();
    bool stopped = false;
    for (int block = 0; block < 40; ++block) {
        rig.run(StereoSignal::noise(64, 0.5f), 64);
        for (int v = 0; v < Ensemble::kVoices; ++v) {
            ASSERT_LE(rig.effect.voiceSpeed(v), 0.0f) << v;
            stopped = stopped || rig.effect.voiceSpeed(v) == 0.0f;
        }
    }
    EXPECT_TRUE(stopped);
    EXPECT_NEAR(1.1f * 0.024f * 44100.0f, rig.effect.voiceTarget(2), 1.0f);
    // Once the delays have grown, the voices hold them (speed -1).
    rig.run(StereoSignal::noise(4410, 0.5f), 64);
    for (int v = 0; v < Ensemble::kVoices; ++v)
        EXPECT_NEAR(-1.0f, rig.effect.voiceSpeed(v), 0.01f) << v;
}

TEST(Ensemble, MixZeroPassesTheInputOnceTheLineHasDecayed) {
    EnsembleRig rig;
    rig.set(Ensemble::kMix, 0.0f);
    rig.prepare();
    const StereoSignal in = StereoSignal::noise(10000, 0.5f);
    const StereoSignal out = rig.run(in, 100, 3);
    for (size_t i = 0; i < in.frames(); ++i)
        ASSERT_NEAR(in.left[i], out.left[i], 1e-7f) << i;
}

TEST(Ensemble, WithoutALineTheBlockPassesUnchanged) {
    const StereoSignal in = StereoSignal::noise(256, 0.5f);
    Ensemble unprepared(nullptr, nullptr);
    StereoSignal out = in;
    float* io[2] = {out.left.data(), out.right.data()};
    unprepared.process(io, io, 256, nullptr, 0);
    EXPECT_EQ(in.left, out.left);
    EnsembleRig slow(0.5f);
    EXPECT_EQ(in.right, slow.run(in).right);
    EnsembleRig low(10.0f, 4);
    low.set(Ensemble::kDelay, 1.0f);
    for (const float v : low.run(StereoSignal::noise(5000, 0.5f)).left)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace ZORV_TEST_FILE

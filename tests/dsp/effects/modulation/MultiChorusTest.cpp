// The multi-voice chorus on its own stream: voices that never play backwards, the 5 Hz low cut
// at the bottom of its range, the cascade layout of 6 triangle voices, identical wet parts
// without width, the input passed at Mix 0, and a block with no line passed unchanged.
#include "dsp/effects/modulation/MultiChorus.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using MultiRig = zorv::test::LibraryEffectRig<MultiChorus>;

} // namespace

TEST(MultiChorus, VoicesNeverRunBackwards) {
    struct Case {
        float voices, wave;
    };
    for (const Case c : {Case{0.0f, 1.0f}, Case{0.5f, 0.0f}, Case{1.0f, 1.0f}, Case{1.0f, 0.0f}}) {
        MultiRig rig;
        rig.set(MultiChorus::kVoices, c.voices);
        rig.set(MultiChorus::kLfoWave, c.wave);
        rig.set(MultiChorus::kDepth, 1.0f);
        rig.set(MultiChorus::kDelay, 1.0f); // far beyond the 100 samples the voices restart at
        rig.set(MultiChorus::kRate, 1.0f);
        rig.prepare();
        bool stopped = false;
        for (int block = 0; block < 400; ++block) {
            rig.run(StereoSignal::noise(32, 0.5f), 32);
            for (int v = 0; v < MultiChorus::kMaxVoices; ++v) {
                ASSERT_LE(rig.effect.voiceSpeed(v), 0.0f) << v;
                stopped = stopped || rig.effect.voiceSpeed(v) == 0.0f;
            }
        }
        EXPECT_TRUE(stopped) << c.voices << " " << c.wave;
    }
}

TEST(MultiChorus, LowCutBottomUsesFiveHertzAndSixTriangleVoicesCascade) {
    MultiRig rig;
    rig.set(MultiChorus::kLowCut, 0.005f);
    EXPECT_FLOAT_EQ(onePoleCoefficient(5.0f / 44100.0f), rig.effect.lowCutTarget());
    rig.set(MultiChorus::kLowCut, 0.0f);
    EXPECT_FLOAT_EQ(onePoleCoefficient(5.0f / 44100.0f), rig.effect.lowCutTarget());
    rig.set(MultiChorus::kLowCut, 1.0f);
    EXPECT_NEAR(onePoleCoefficient(2000.0f / 44100.0f), rig.effect.lowCutTarget(), 1e-4f);
    rig.set(MultiChorus::kVoices, 1.0f);
    rig.set(MultiChorus::kLfoWave, 1.0f);
    rig.run(StereoSignal(64));
    EXPECT_FALSE(rig.effect.usesCascade());
    rig.set(MultiChorus::kLfoWave, 0.0f);
    EXPECT_FALSE(rig.effect.usesCascade()); // from the next block
    rig.run(StereoSignal(64));
    EXPECT_TRUE(rig.effect.usesCascade());
    rig.set(MultiChorus::kVoices, 0.5f);
    rig.run(StereoSignal(64));
    EXPECT_FALSE(rig.effect.usesCascade());
}

TEST(MultiChorus, WidthZeroGivesIdenticalWetPartsAndMixZeroPassesTheInput) {
    const StereoSignal in = StereoSignal::noise(20000, 0.5f);
    for (const float voices : {0.0f, 0.5f, 1.0f}) {
        MultiRig narrow;
        narrow.set(MultiChorus::kVoices, voices);
        narrow.set(MultiChorus::kWidth, 0.0f);
        narrow.set(MultiChorus::kLowCut, 1.0f);
        narrow.set(MultiChorus::kMix, 1.0f); // no dry part: the outputs are wet and low band
        narrow.prepare();
        StereoSignal mono = in;
        mono.right = mono.left; // the same low band on both sides
        const StereoSignal out = narrow.run(mono);
        for (size_t i = 0; i < in.frames(); i += 13)
            ASSERT_NEAR(out.left[i], out.right[i], 1e-5f) << i;
        MultiRig dry;
        dry.set(MultiChorus::kVoices, voices);
        dry.set(MultiChorus::kMix, 0.0f);
        dry.prepare();
        const StereoSignal passed = dry.run(in, 100, 3);
        for (size_t i = 0; i < in.frames(); ++i)
            ASSERT_NEAR(in.left[i], passed.left[i], 1e-6f) << i;
    }
}

TEST(MultiChorus, WithoutALineTheBlockPassesUnchanged) {
    const StereoSignal in = StereoSignal::noise(256, 0.5f);
    MultiChorus unprepared(nullptr, nullptr);
    StereoSignal out = in;
    float* io[2] = {out.left.data(), out.right.data()};
    unprepared.process(io, io, 256, nullptr, 0);
    EXPECT_EQ(in.left, out.left);
    MultiRig slow(0.5f);
    EXPECT_EQ(in.right, slow.run(in).right);
    for (const float voices : {0.0f, 1.0f}) {
        MultiRig low(10.0f, 4);
        low.set(MultiChorus::kVoices, voices);
        low.set(MultiChorus::kLfoWave, 0.0f);
        low.set(MultiChorus::kDelay, 1.0f);
        for (const float v : low.run(StereoSignal::noise(5000, 0.5f)).left)
            ASSERT_TRUE(std::isfinite(v));
    }
}

} // namespace ZORV_TEST_FILE

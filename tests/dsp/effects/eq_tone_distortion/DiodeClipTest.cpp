/*
 * These tests drive DiodeClip through a ToneRig and check its gain settings, stereo inversion,
 * silence handling, aliasing and block splitting. Settings are made first and prepare follows, so
 * the render starts from them. Solo is switched on where the dry signal would hide what the wet
 * path does. Checks on settled sound skip the start of the render, usually the first 4410 samples.
 */
#include "dsp/effects/eq_tone_distortion/DiodeClip.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tests/dsp/effects/eq_tone_distortion/ToneDriveTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace zorv::test::tonedrive;

TEST(DiodeClipTest, LevelGivesTheWetGainAndSoloDropsTheDry) {
    struct Case {
        float level;
        float wetGain;
    };
    // The three points fit 10 × level²: 0.5 gives 10 × 0.25 = 2.5. The target is read without
    // rendering.
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.5f, 2.5f}, Case{1.0f, 10.0f}}) {
        ToneRig<DiodeClip> rig;
        rig.effect.setParameter(DiodeClip::kLevel, c.level);
        EXPECT_FLOAT_EQ(c.wetGain, rig.effect.getLevelTarget());
    }
    ToneRig<DiodeClip> rig;
    EXPECT_EQ(1.0f, rig.effect.getDryGain());
    rig.effect.setParameter(DiodeClip::kSolo, 1.0f);
    rig.effect.setParameter(DiodeClip::kLevel, 0.0f);
    rig.effect.prepare(&rig.stream);
    const Stereo out = rig.runMono(toneSine(440.0, 0.5f, 4410, rig.rate()));
    // With the dry part dropped and the wet gain at 0, nothing may remain. Exact zero from the
    // first sample also rules out a ramp down from an earlier gain.
    EXPECT_EQ(0.0f, peakOf(out.left));
    EXPECT_EQ(0.0f, peakOf(out.right));
}

TEST(DiodeClipTest, WideInvertsTheRightWetPart) {
    ToneRig<DiodeClip> rig;
    // Without Solo the outputs would be dry + wet and dry − wet: 0.5 and 0.2 give 0.7 and 0.3,
    // which are not opposites.
    rig.effect.setParameter(DiodeClip::kSolo, 1.0f);
    rig.effect.setParameter(DiodeClip::kWide, 1.0f);
    rig.effect.prepare(&rig.stream);
    const Stereo out = rig.runMono(toneSine(300.0, 0.5f, 8820, rig.rate()));
    // Two silent channels would pass the sign check below, so the wet signal must first be shown
    // to exist.
    ASSERT_GT(peakOf(out.left, 4410), 1e-3f);
    for (size_t i = 4410; i < out.left.size(); ++i)
        ASSERT_FLOAT_EQ(out.left[i], -out.right[i]) << i;
}

TEST(DiodeClipTest, SilenceInSettlesToSilenceAndTheTailLastsOneSecond) {
    ToneRig<DiodeClip> rig;
    rig.runMono(toneSine(300.0, 0.5f, 4410, rig.rate()));
    const Stereo out = rig.runMono(std::vector<float>(44100, 0.0f));
    EXPECT_LT(peakOf(out.left, 22050), 1e-6f);
    EXPECT_LT(peakOf(out.right, 22050), 1e-6f);
    EXPECT_EQ(44100, rig.effect.getTailLength());

    // Flagged silent input: the block runs until a second of silent input has passed.
    std::vector<float> left(64, 0.0f), right(64, 0.0f);
    float* io[2] = {left.data(), right.data()};
    int silentBlocks = 0;
    uint64_t status = 0;
    for (; silentBlocks < 1000; ++silentBlocks) {
        // The flag is set again for each call, since process reports its own result through the
        // same word.
        status = kInputSilent;
        rig.effect.process(io, io, 64, &status, 0);
        if ((status & kOutputSilent) != 0)
            break;
    }
    // 689 blocks hold 44096 frames, just short of a second, and 690 hold 44160. Calls 0 to 689
    // therefore still run and the call at index 690 reports silence. If the flag never came, the
    // loop would end at 1000 and fail here.
    EXPECT_EQ(44100 / 64 + 1, silentBlocks);
    // The envelope rests at a small positive floor, not at 0.
    EXPECT_EQ(1e-8f, rig.effect.getEnvelope(0));
}

TEST(DiodeClipTest, OversamplingLeavesLessAliasEnergy) {
    double alias[2] = {0.0, 0.0};
    for (const int oversampling : {0, 1}) {
        ToneRig<DiodeClip> rig;
        rig.effect.setParameter(DiodeClip::kSolo, 1.0f);
        rig.effect.setParameter(DiodeClip::kOversampling, static_cast<float>(oversampling));
        rig.effect.prepare(&rig.stream);
        const Stereo out = rig.runMono(toneSine(7000.0, 0.5f, 8820, rig.rate()));
        // A 7 kHz square wave has no harmonic from 1 to 6 kHz: what lies there is aliased.
        alias[oversampling] = bandEnergy(out.left, 4410, 1000.0, 6000.0, rig.rate());
    }
    EXPECT_GT(alias[0], 0.0);
    EXPECT_LT(alias[1], alias[0]);
}

TEST(DiodeClipTest, CallsOfAnyLengthAndOffsetStayInsideTheScratchBuffers) {
    // The wrapper's slices of a 512-frame host block run at offsets up to 448 on buffers sized for
    // a 64-frame control block; a single call of 512 frames is processed in pieces. Both give the
    // same audio (AddressSanitizer guards the buffers).
    ToneRig<DiodeClip> sliced(44100.0f, 64), whole(44100.0f, 64);
    EXPECT_EQ(65, sliced.effect.getScratchFrames());
    const std::vector<float> x = toneSine(220.0, 0.7f, 4096, 44100.0f);
    // The last two arguments are the host block and the slice: here eight calls at offsets 0 to
    // 448 per block, below one call of 512. Filter and gain state must run on across the pieces
    // for the two to agree.
    const Stereo a = sliced.runMono(x, 512, 64);
    const Stereo b = whole.runMono(x, 512, 512);
    ASSERT_EQ(a.left.size(), b.left.size());
    for (size_t i = 0; i < a.left.size(); ++i) {
        ASSERT_FLOAT_EQ(a.left[i], b.left[i]) << i;
        ASSERT_FLOAT_EQ(a.right[i], b.right[i]) << i;
    }
    // Guards against two silent renders agreeing.
    EXPECT_GT(peakOf(a.left), 0.1f);
}

TEST(DiodeClipTest, PrepareKeepsTheSettingsAtEveryRate) {
    for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        ToneRig<DiodeClip> rig(rate, 128);
        rig.effect.setParameter(DiodeClip::kLevel, 1.0f);
        rig.effect.prepare(&rig.stream);
        EXPECT_FLOAT_EQ(10.0f, rig.effect.getLevelTarget());
        // The tail is one second counted in frames, so it follows the rate: 96000 at 96 kHz.
        EXPECT_EQ(static_cast<int64_t>(rate), rig.effect.getTailLength());
        const Stereo out = rig.runMono(toneSine(1000.0, 0.5f, static_cast<int>(rate / 4), rate), 128, 128);
        for (const float v : out.left)
            ASSERT_TRUE(std::isfinite(v));
    }
}

} // namespace ZORV_TEST_FILE

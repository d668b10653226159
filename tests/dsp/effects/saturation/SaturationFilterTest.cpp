// The saturation filter effect: the hidden type change (fade out, silence until idle, fade in),
// changes that never fade, the fade-in after prepare, unity output gain against a bare kernel,
// the silent-input protocol, and only channels 0 and 1 processed on a wider stream.
#include "dsp/effects/saturation/SaturationFilter.h"

#include <cmath>
#include <gtest/gtest.h>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::ChannelSignal;
using zorv::test::LibraryEffectRig;
using zorv::test::peakOf;
using zorv::test::StereoSignal;

constexpr int kFadeFrames = 1323; // 30 ms at 44.1 kHz

struct SaturationFilterRig : LibraryEffectRig<SaturationFilter> {
    SaturationFilterRig() : LibraryEffectRig<SaturationFilter>(44100.0f, 64) {}
    StereoSignal tone(size_t frames) { return run(StereoSignal::sine(frames, 440.0, 0.5f, rate()), 64); }
};

TEST(SaturationFilterEffect, ATypeChangeFadesOutWaitsForIdleAndFadesIn) {
    SaturationFilterRig rig;
    rig.tone(8192);
    ASSERT_EQ(SaturationFilter::kRunning, rig.effect.fadeStateNow());
    rig.set(SaturationFilter::kFilterAlgorithm, 2.0f / 22.0f); // "LP2"
    const StereoSignal out = rig.tone(kFadeFrames + 64 * 20);
    EXPECT_GT(peakOf(out.left, 0, 64), 0.05f);
    // Silent from 30 ms on (the fade-out's block ends at 1344), and it stays so without idle.
    EXPECT_EQ(0.0f, peakOf(out.left, kFadeFrames + 1));
    EXPECT_EQ(SaturationFilter::kSilent, rig.effect.fadeStateNow());
    EXPECT_EQ(0, rig.effect.currentAlgorithm());
    rig.idle();
    EXPECT_EQ(2, rig.effect.currentAlgorithm());
    const StereoSignal back = rig.tone(4096);
    EXPECT_EQ(SaturationFilter::kRunning, rig.effect.fadeStateNow());
    // A linear 30 ms ramp: a quarter of the way in, well below the level after it.
    EXPECT_LT(peakOf(back.left, 0, kFadeFrames / 4), 0.5f * peakOf(back.left, 2 * kFadeFrames));
    EXPECT_GT(peakOf(back.left, 2 * kFadeFrames), 0.05f);
}

TEST(SaturationFilterEffect, CutoffAndResonanceNeverFade) {
    SaturationFilterRig rig;
    rig.tone(4096);
    for (const auto& [row, value] :
         {std::pair{SaturationFilter::kCutoffFrequency, 0.3f}, {SaturationFilter::kResonanceFactor, 0.9f}}) {
        const float before = rig.effect.dcfKernel(0).cutoff + rig.effect.dcfKernel(0).resonance;
        rig.set(row, value);
        EXPECT_NE(before, rig.effect.dcfKernel(0).cutoff + rig.effect.dcfKernel(0).resonance) << row;
        rig.tone(2048);
        EXPECT_EQ(SaturationFilter::kRunning, rig.effect.fadeStateNow()) << row;
        EXPECT_EQ(1.0f, rig.effect.fadeGainNow()) << row;
    }
}

TEST(SaturationFilterEffect, TheFirstBlockAfterPrepareFadesIn) {
    SaturationFilterRig rig;
    EXPECT_EQ(SaturationFilter::kApplied, rig.effect.fadeStateNow());
    rig.tone(64);
    EXPECT_NEAR(64.0f / kFadeFrames, rig.effect.fadeGainNow(), 1e-4f);
    EXPECT_EQ(SaturationFilter::kFadingIn, rig.effect.fadeStateNow());
    rig.tone(kFadeFrames);
    EXPECT_EQ(SaturationFilter::kRunning, rig.effect.fadeStateNow());
}

// "Output Gain" defaults to 1 (0 dB): the output is the kernel's, sample for sample, once faded in.
TEST(SaturationFilterEffect, TheDefaultOutputGainPassesTheKernelOutput) {
    SaturationFilterRig rig;
    ASSERT_EQ(1.0f, rig.effect.getParameter(SaturationFilter::kOutputGain));
    const StereoSignal in = StereoSignal::sine(8192, 300.0, 0.8f, rig.rate());
    const StereoSignal out = rig.run(in, 64);
    SaturationDcfKernel k;
    k.mode = 0;
    k.distortion = SaturationStage::kOverdrive;
    k.setAmount(0.0f);
    const float f = 20000.0f / 44100.0f;
    k.setCutoff(f * f * f);
    k.setResonance(0.1f);
    k.prepare(1.0f / 44100.0f);
    for (size_t i = 0; i < in.frames(); ++i) {
        if (i % 64 == 0) {
            k.applySettings();
            k.setupDistortion();
        }
        const float y = k.process(in.left[i]);
        if (i > 2 * kFadeFrames) {
            ASSERT_FLOAT_EQ(y, out.left[i]) << i;
        }
    }
}

TEST(SaturationFilterEffect, SilentInputAfterTheTailLeavesTheOutputsAlone) {
    SaturationFilterRig rig;
    rig.flagSilentInput = true;
    // Three seconds: the shaper's bias has settled (it glides for about two after prepare).
    ChannelSignal tone(2, 132300);
    for (size_t i = 0; i < tone.frames(); ++i)
        tone[0][i] = tone[1][i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    rig.runChannels(tone, 2, 64);
    const ChannelSignal out = rig.runChannels(ChannelSignal(2, 44100), 2, 64);
    EXPECT_NE(0u, rig.lastStatus & kOutputSilent);
    EXPECT_EQ(7.0f, out[0].back());
    EXPECT_EQ(7.0f, out[1].back());
}

TEST(SaturationFilterEffect, OnlyChannelsZeroAndOneAreProcessed) {
    SaturationFilterRig rig;
    ChannelSignal in(6, 4096);
    for (size_t c = 0; c < 6; ++c)
        for (size_t i = 0; i < 4096; ++i)
            in[c][i] = 0.5f * std::sin(0.03f * static_cast<float>(i + c));
    const ChannelSignal out = rig.runChannels(in, 6, 64);
    EXPECT_GT(peakOf(out[0], 2048), 0.1f);
    EXPECT_GT(peakOf(out[1], 2048), 0.1f);
    for (size_t c = 2; c < 6; ++c)
        EXPECT_EQ(7.0f, out[c][100]) << c;
}

TEST(SaturationFilterEffect, TheSingleFrameStepUsesTheVcfEngine) {
    SaturationFilterRig rig;
    float l = 0.0f, r = 0.0f, peak = 0.0f;
    for (int i = 0; i < 4096; ++i) {
        float inL = 0.5f * std::sin(0.05f * static_cast<float>(i)), inR = inL;
        float* in[2] = {&inL, &inR};
        float* out[2] = {&l, &r};
        rig.effect.processFrame(in, out);
        peak = std::max(peak, std::fabs(l));
        ASSERT_TRUE(std::isfinite(l));
    }
    EXPECT_GT(peak, 0.05f);
    EXPECT_NE(0.0f, rig.effect.vcfKernel(0).energy);
}

} // namespace ZORV_TEST_FILE

/*
 * Drives a de-esser with clicks, tones and noise and checks its delay, its gain reduction over
 * time, its audition output and its meters. A loud 8 kHz tone triggers the reduction, while a 200
 * Hz tone of the same level must pass untouched. Each test starts from its own rig, and a second
 * rig or a new prepare keeps one measurement's state out of the next.
 */
#include "dsp/effects/utility/DeEsserPro.h"
#include "dsp/core/helpers/SmoothedBiquad.h"

#include <cmath>
#include <gtest/gtest.h>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::peakOf;
using zorv::test::StereoSignal;

constexpr double kRate = 44100.0;
// 20 dB over the default −30 dB threshold.
constexpr float kBurstAmplitude = 0.31622776f;

TEST(DeEsserProUtility, OutputIsDelayedByTheLookAhead) {
    LibraryEffectRig<DeEsserPro> rig;
    EXPECT_EQ(220, rig.effect.getLookahead());
    // Quiet enough to stay under the threshold.
    const StereoSignal out = rig.run(StereoSignal::click(1024, 0.01f, 0.01f), 64, 11);
    // The strict comparison keeps the earliest of equal peaks.
    size_t loudest = 0;
    for (size_t i = 0; i < out.frames(); ++i)
        if (std::fabs(out.left[i]) > std::fabs(out.left[loudest]))
            loudest = i;
    EXPECT_EQ(220u, loudest);
    // The factor 2 × 0.707 × 0.707 is 0.999698, not 1. It puts the peak 3e-6 below 0.01, which is
    // more than the tolerance, so it cannot be left out.
    EXPECT_NEAR(0.01f * 2.0f * 0.707f * 0.707f, out.left[220], 1e-6f);
}

TEST(DeEsserProUtility, SibilanceLosesTheSuppressionFloorAndLowTonesPass) {
    LibraryEffectRig<DeEsserPro> rig;
    const StereoSignal burst = rig.run(StereoSignal::sine(22050, 8000.0, kBurstAmplitude, kRate));
    // Measuring from sample 8192 on leaves out the onset, so only the settled reduction counts.
    const double burstDb =
        20.0 * std::log10(zorv::test::toneLevel(burst.left, 8192, 8192, 8000.0, kRate) / kBurstAmplitude);
    EXPECT_NEAR(-9.0, burstDb, 0.5);
    EXPECT_NEAR(std::pow(10.0f, -9.0f / 20.0f), rig.effect.getGainReduction(), 1e-4f);

    LibraryEffectRig<DeEsserPro> low;
    const StereoSignal tone = low.run(StereoSignal::sine(22050, 200.0, kBurstAmplitude, kRate));
    const double toneDb =
        20.0 * std::log10(zorv::test::toneLevel(tone.left, 8192, 8192, 200.0, kRate) / kBurstAmplitude);
    EXPECT_NEAR(0.0, toneDb, 0.1);
    EXPECT_FLOAT_EQ(1.0f, low.effect.getGainReduction());
}

// After the burst the reduction holds 25 ms (1102 samples) and then recovers by 1/1102 a sample.
TEST(DeEsserProUtility, ReductionHoldsThenRecoversLinearly) {
    LibraryEffectRig<DeEsserPro> rig;
    EXPECT_EQ(1102, rig.effect.getHoldSamples());
    rig.set(DeEsserPro::kSuppression, 1.0f);
    rig.run(StereoSignal::sine(8820, 8000.0, kBurstAmplitude, kRate));
    std::vector<float> reduction;
    for (int i = 0; i < 8000; ++i) {
        // Blocks of one sample make the reduction readable after each sample.
        rig.run(StereoSignal(1), 1);
        reduction.push_back(rig.effect.getGainReduction());
    }
    size_t lastFall = 0;
    for (size_t i = 1; i < reduction.size(); ++i)
        if (reduction[i] < reduction[i - 1])
            lastFall = i;
    // From the last drop, this walks to the end of the plateau. The exact comparison relies on the
    // held value not changing at all; the length of the walk is the hold time.
    size_t held = lastFall;
    while (held + 1 < reduction.size() && reduction[held + 1] == reduction[lastFall])
        ++held;
    EXPECT_NEAR(1102.0, static_cast<double>(held - lastFall), 1.0);
    // The loop ends once the reduction reaches 1, so a last step cut short by that limit is not
    // measured.
    for (size_t i = held + 1; i < reduction.size() && reduction[i] < 1.0f; ++i)
        ASSERT_NEAR(1.0f / 1102.0f, reduction[i] - reduction[i - 1], 1e-6f) << i;
    EXPECT_EQ(1.0f, reduction.back());
}

TEST(DeEsserProUtility, AuditionOutputsTheDetectionBandUndelayed) {
    LibraryEffectRig<DeEsserPro> rig;
    rig.set(DeEsserPro::kAudition, 1.0f);
    const StereoSignal click = rig.run(StereoSignal::click(512, 0.01f, 0.01f));
    EXPECT_GT(std::fabs(click.left[0]), 0.001f);
    // The two high-pass sections at the detection frequency, times the level, sample for sample.
    rig.prepare();
    const StereoSignal in = StereoSignal::noise(2048, 0.5f);
    const StereoSignal band = rig.run(in);
    SmoothedBiquad first, second;
    first.setHighPass(true, 3400.0f, 0.5f, 1.0f, 44100.0f);
    // The copy is made before either section has run, so both start with the same settings and no
    // signal history, like the newly prepared effect.
    second.copyFrom(first, true);
    for (size_t i = 0; i < in.frames(); ++i) {
        float l = 0.0f, r = 0.0f;
        first.processStereoSmoothed(&l, &r, in.left[i], in.right[i]);
        // The first section's output is the second's input, which makes the two a cascade.
        second.processStereoSmoothed(&l, &r, l, r);
        ASSERT_NEAR(2.0f * 0.707f * 0.707f * l, band.left[i], 1e-6f) << i;
    }
}

TEST(DeEsserProUtility, Meters) {
    LibraryEffectRig<DeEsserPro> rig;
    rig.run(StereoSignal::sine(8192, 8000.0, kBurstAmplitude, kRate));
    int64_t size = 0;
    // The array reference takes exactly four characters and the terminator, so an id of the wrong
    // length does not compile.
    const auto read = [&](const char(&id)[5]) {
        return *static_cast<const float*>(rig.effect.getProperty(static_cast<uint64_t>(fourCharCode(id)), size));
    };
    EXPECT_NEAR(-0.09f, read("rmet"), 0.005f);
    EXPECT_GT(read("envF"), 0.8f);
    EXPECT_GT(read("omtl"), 0.7f);
    EXPECT_EQ(nullptr, rig.effect.getProperty(static_cast<uint64_t>(fourCharCode("imtl")), size));
}

} // namespace ZORV_TEST_FILE

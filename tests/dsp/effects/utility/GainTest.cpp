/*
 * Runs the Gain effect through a rig and checks its sound, its value texts and its meters. Signals
 * go in through run or silence and come back as samples to compare, while readMeter and rowText
 * question the effect itself. Reading a peak meter changes what the next read returns, so the
 * order of reads within a test matters. A level that must hold from the first sample is set before
 * prepare.
 */
#include "dsp/effects/utility/Gain.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::peakOf;
using zorv::test::StereoSignal;

// The array type takes four letters and the terminating zero. A null result becomes NaN, which
// fails the callers' equality, near and range checks instead of passing for a silent 0.
float readMeter(Gain& gain, const char (&id)[5]) {
    int64_t size = 0;
    const auto* value = static_cast<const float*>(gain.getProperty(static_cast<uint64_t>(fourCharCode(id)), size));
    EXPECT_EQ(4, size);
    return value != nullptr ? *value : NAN;
}

// Asks the instance for its row, so the text follows a range that this instance alone has
// switched.
std::string rowText(const Gain& gain, float x) {
    char text[32] = {};
    gain.getParameterInfo(Gain::kVolume)->type->valueText(text, sizeof text, x);
    return text;
}

TEST(GainUtility, DefaultIsBitExactUnityAndLowValuesAreSilentInf) {
    LibraryEffectRig<Gain> rig;
    const StereoSignal in = StereoSignal::noise(4096, 0.9f);
    const StereoSignal out = rig.run(in, 64, 9);
    EXPECT_EQ(in.left, out.left);
    EXPECT_EQ(in.right, out.right);

    // The texts fit 124x − 100 dB: 100/124 gives 0 and 1 gives 24. At 0.0009 that line would give
    // about −99.9, but the row reads -inf and the run below must be exactly 0.
    EXPECT_EQ("-inf", rowText(rig.effect, 0.0009f));
    EXPECT_EQ("0.00", rowText(rig.effect, 100.0f / 124.0f));
    EXPECT_EQ("24.00", rowText(rig.effect, 1.0f));
    rig.set(Gain::kVolume, 0.0009f);
    rig.prepare();
    EXPECT_EQ(0.0f, peakOf(rig.run(in).left));
}

// 'smal' switches this instance to the square-law range and its displayed row; the shared table
// and every other instance keep the fader.
TEST(GainUtility, SmallRangeIsPerInstance) {
    Gain small(nullptr, nullptr), fader(nullptr, nullptr);
    auto* observer = new zorv::test::RecordingObserver;
    small.setObserver(observer);
    EXPECT_TRUE(small.setProperty(static_cast<uint64_t>(fourCharCode("smal")), nullptr, 0));
    ASSERT_EQ(1u, observer->count(xrObserver::RowChanged));
    EXPECT_EQ(0, observer->events[0].index);
    EXPECT_FALSE(small.setProperty(static_cast<uint64_t>(fourCharCode("smaL")), nullptr, 0));
    // Both targets fit (2x)²: 0.5 gives 1, and 1 gives 4, which is 12.04 dB and shows as +12.0.
    small.setParameter(Gain::kVolume, 0.5f);
    EXPECT_FLOAT_EQ(1.0f, small.getTargetGain());
    small.setParameter(Gain::kVolume, 1.0f);
    EXPECT_FLOAT_EQ(4.0f, small.getTargetGain());
    EXPECT_EQ("+12.0", rowText(small, 1.0f));
    EXPECT_EQ("-Inf", rowText(small, 0.0f));
    EXPECT_EQ("24.00", rowText(fader, 1.0f));
    // Read again after the fader's text, so that a row overwritten by the other instance would
    // show.
    EXPECT_EQ("+12.0", rowText(small, 1.0f));
    EXPECT_NE(small.getParameterInfo(0)->type, fader.getParameterInfo(0)->type);
    EXPECT_EQ(nullptr, small.getParameterInfo(1));
    fader.setParameter(Gain::kVolume, 1.0f);
    EXPECT_NEAR(15.8489f, fader.getTargetGain(), 1e-3f);
}

TEST(GainUtility, MetersPeaksAndRms) {
    LibraryEffectRig<Gain> rig;
    const StereoSignal sine = StereoSignal::sine(44100, 1000.0, 1.0f, 44100.0);
    rig.run(sine);
    // A reading is 1 + dB/100. A sine of peak 1 has an RMS of 0.707, or −3.01 dB, and reads about
    // 0.97.
    const float rmsDb = (readMeter(rig.effect, "RMmt") - 1.0f) * 100.0f;
    EXPECT_NEAR(-3.0f, rmsDb, 0.1f);
    const float first = readMeter(rig.effect, "omtl");
    EXPECT_NEAR(1.0f, first, 1e-3f);
    // Each read halves the held peak: about 6 dB, 0.06 on the meter's scale.
    EXPECT_NEAR(first - 0.0602f, readMeter(rig.effect, "omtl"), 1e-3f);
    // Starts away from 0, so the check below proves that an unknown id still writes the size.
    int64_t size = 7;
    EXPECT_EQ(nullptr, rig.effect.getProperty(static_cast<uint64_t>(fourCharCode("imtl")), size));
    EXPECT_EQ(0, size);

    // Only positive excursions raise a peak.
    LibraryEffectRig<Gain> negative;
    StereoSignal below(4096);
    std::fill(below.left.begin(), below.left.end(), -0.5f);
    negative.run(below);
    EXPECT_EQ(0.0f, readMeter(negative.effect, "omtl"));
}

// The running sum of squares loses precision over loud material; it must never go below 0, or
// the RMS meter reads NaN for good.
TEST(GainUtility, RmsStaysDefinedAfterLoudMaterialFallsSilent) {
    LibraryEffectRig<Gain> rig;
    rig.set(Gain::kVolume, 1.0f);
    rig.prepare();
    rig.run(StereoSignal::noise(44100, 1.0f, 7));
    // One second outlasts the 0.7 s window, so the loud samples have left the sum. The limit of
    // 0.2 below stands for −80 dB.
    rig.run(StereoSignal(44100));
    const float reading = readMeter(rig.effect, "RMmt");
    EXPECT_TRUE(std::isfinite(reading));
    EXPECT_LT(reading, 0.2f);
    EXPECT_GE(reading, 0.0f);
}

TEST(GainUtility, SilentInputRunsTheRmsWindowThenReportsSilence) {
    LibraryEffectRig<Gain> rig;
    rig.flagSilentInput = true;
    rig.run(StereoSignal::sine(4410, 500.0, 0.5f, 44100.0));
    int blocks = 0;
    // One block per pass; the cap ends the loop if the silent flag never comes. 0.7 s is 30870
    // samples or 241.2 blocks, so 242 are processed and the 243rd is skipped.
    while ((rig.lastStatus & kOutputSilent) == 0 && blocks < 1000) {
        rig.silence(128, 128);
        ++blocks;
    }
    // 0.7 s of silent blocks still processed, then the first skipped one.
    EXPECT_EQ(static_cast<int>(std::ceil(0.7 * 44100.0 / 128.0)) + 1, blocks);
    EXPECT_EQ(0.0f, readMeter(rig.effect, "omtl"));
    EXPECT_EQ(0.0f, readMeter(rig.effect, "omtr"));
    EXPECT_EQ(0.0f, readMeter(rig.effect, "RMmt"));
}

} // namespace ZORV_TEST_FILE

/*
 * Drives the compressor with steady levels and compares its gain with a separately computed static
 * curve and with exponential time constants. A rig owns the stream and the compressor, prepares
 * them once and turns a constant input into a gain per frame. The mode writes other parameters,
 * and preparing applies it again, so tests set their own values after the rig is built.
 */
#include "dsp/core/dynamics/Compressor.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// The knee curves, restated for an independent evaluation of the static curve.
const double kCurves[5][17] = {
    {-18.0, -15.5, -13.1, -11.1, -9.0, -7.3, -5.6, -4.2, -3.0, -2.0, -1.3, -0.7, -0.4, -0.2, 0.0, 0.0, 0.0},
    {-18.0, -15.0, -12.0, -9.0, -6.3, -4.2, -2.7, -1.4, -0.6, -0.2, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {-18.0, -15.0, -12.0, -9.0, -6.0, -3.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {-18.0, -15.0, -12.0, -9.0, -6.0, -3.0, 0.0, 2.2, 3.2, 3.0, 2.1, 1.2, 0.7, 0.3, 0.2, 0.0, 0.0},
    {-18.0, -15.0, -12.0, -9.0, -6.0, -3.0, 0.0, 1.8, 2.5, 2.5, 2.2, 2.8, 4.1, 6.3, 9.0, 12.0, 15.0},
};

// The stream is declared first, so it is destroyed after the compressor that was prepared with it.
struct CompressorRig {
    xrStreamInfo stream;
    Compressor compressor{nullptr, nullptr};

    explicit CompressorRig(float mode = 0.0f) {
        stream.setSampleRate(44100.0f);
        stream.blockSize = 256;
        // The mode goes in before prepare, which applies that mode's preset; a Punch or Adapt
        // value set earlier would be overwritten.
        compressor.setParameter(Compressor::kMode, mode);
        compressor.prepare(&stream);
    }
    // DC at `level` for `frames`; answers out / in per frame.
    std::vector<float> run(float level, int frames) {
        std::vector<float> left(static_cast<size_t>(frames), level), right = left;
        float* io[2] = {left.data(), right.data()};
        uint64_t status = 0;
        // The channel pointers stay at the start of the buffers; done is the offset at which each
        // block begins, and the last block may be shorter than 256.
        for (int done = 0; done < frames; done += 256)
            compressor.process(io, io, std::min(256, frames - done), &status, done);
        // Processing is in place, so the input is gone by now, but being constant it can be
        // divided out to leave the gain. Level 0 is left undivided.
        for (float& v : left)
            v = level != 0.0f ? v / level : v;
        return left;
    }
};

// Factor that scales signal power before it meets the knee curve. A higher threshold gives a
// smaller factor, so more power is needed to reach the same point.
double thresholdFactor(double threshold) { return std::exp((1.45 - threshold) * 9.21034) * 2.0; }

} // namespace

TEST(CompressorTest, SettledGainFollowsTheKneeCurveInRmsMode) {
    for (const float knee : {0.0f, 0.5f, 1.0f}) {
        for (const float ratio : {0.505f, 1.0f}) {
            for (int i = 0; i < 17; ++i) {
                SCOPED_TRACE(testing::Message() << knee << " " << ratio << " " << i);
                CompressorRig rig(0.5f); // RMS
                rig.compressor.setParameter(Compressor::kKnee, knee);
                rig.compressor.setParameter(Compressor::kRatio, ratio);
                // Scaled power becomes 2^(i + 1), which lands exactly on knot i, so no
                // interpolation along the curve enters the comparison. The rig leaves the
                // threshold parameter alone; 0.5 is the value assumed for it.
                const double power = std::pow(2.0, i + 1) / thresholdFactor(0.5);
                const float gain = rig.run(static_cast<float>(std::sqrt(power)), 4410).back();
                // Using 3.999 instead of 4 keeps o + 1 within the five curves: knee 1 gives o = 3
                // and f = 0.999, a blend almost wholly of the last curve.
                const int o = std::min(3, static_cast<int>(knee * 3.999));
                const double f = knee * 3.999 - o;
                // m is the unchanged level at knot i, and ratio moves it towards the curve. With
                // knee 0, ratio 1 and i = 16, m is 30 and the curve 0, so t - m = -30.
                const double m = -18.0 + 3.0 * i;
                const double t = ((kCurves[o][i] + (kCurves[o + 1][i] - kCurves[o][i]) * f) - m) * ratio + m;
                // Power doubles per knot while m rises by 3, so 6 units are one doubling of
                // amplitude; -30 units come to about -30.1 dB.
                EXPECT_NEAR((t - m) * 20.0 * std::log10(2.0) / 6.0, 20.0 * std::log10(gain), 0.05);
            }
        }
    }
}

TEST(CompressorTest, RatioZeroAtOutputZeroIsBitTransparent) {
    CompressorRig rig;
    rig.compressor.setParameter(Compressor::kRatio, 0.0f);
    std::vector<float> left(1024), right(1024);
    for (size_t i = 0; i < left.size(); ++i) {
        // The peak of 3.0 is far up the curve, so a gain that strayed even slightly from 1 would
        // show in the exact comparison below.
        left[i] = 3.0f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
        right[i] = -0.5f * left[i];
    }
    const auto inLeft = left, inRight = right;
    float* io[2] = {left.data(), right.data()};
    uint64_t status = 0;
    for (int done = 0; done < 1024; done += 256)
        rig.compressor.process(io, io, 256, &status, done);
    EXPECT_EQ(inLeft, left);
    EXPECT_EQ(inRight, right);
}

TEST(CompressorTest, AttackAndReleaseTimeConstants) {
    const double level = std::sqrt(std::pow(2.0, 11) / thresholdFactor(0.5)); // well over the knee
    for (const float x : {0.5f, 0.7f}) {
        SCOPED_TRACE(x);
        CompressorRig rig; // Peak: the detector follows at once
        rig.compressor.setParameter(Compressor::kAttack, x);
        rig.compressor.setParameter(Compressor::kRelease, x);
        // The Peak preset sets Adapt to 0.75, so it has to be cleared before the plain time
        // constants can be measured.
        rig.compressor.setParameter(Compressor::kAdapt, 0.0f);
        const auto down = rig.run(static_cast<float>(level), 88200);
        const double settled = down.back();
        // Finds the first frame where only 1/e of the way from gain 1 to the settled gain remains.
        // With a settled gain of 0.25, that is at or below about 0.526.
        const auto attackFrames =
            std::find_if(down.begin(), down.end(), [&](float g) { return (g - settled) / (1.0 - settled) <= std::exp(-1.0); }) -
            down.begin();
        // At x = 0.5 this is exp(-7) * 44100, about 40 frames, so the tolerance includes one whole
        // frame besides the 5 percent. The + 1 turns a zero-based index into a frame count.
        const double attack = std::exp(-(12.0 - 10.0 * x)) * 44100.0;
        EXPECT_NEAR(attack, static_cast<double>(attackFrames + 1), attack * 0.05 + 1.0);
        // The release, read from the gain itself: with silence out/in is not defined, so read it from the compressor.
        CompressorRig again;
        again.compressor.setParameter(Compressor::kRelease, x);
        again.compressor.setParameter(Compressor::kAdapt, 0.0f);
        again.run(static_cast<float>(level), 88200);
        const float low = again.compressor.getGain();
        int n = 0;
        std::vector<float> silence(1, 0.0f), other(1, 0.0f);
        float* io[2] = {silence.data(), other.data()};
        // One frame per call lets the gain be read after every sample. The expected counts are
        // about 13964 and 53328 frames, so the limit only ends a release that never gets there.
        while ((1.0f - again.compressor.getGain()) / (1.0f - low) > std::exp(-1.0f) && n < 1000000) {
            uint64_t status = 0;
            again.compressor.process(io, io, 1, &status, 0);
            ++n;
        }
        const double release = std::exp(-(4.5 - 6.7 * x)) * 44100.0;
        EXPECT_NEAR(release, static_cast<double>(n), release * 0.05);
    }
}

TEST(CompressorTest, ModePresetsAndTexts) {
    CompressorRig rig;
    EXPECT_FLOAT_EQ(0.0f, rig.compressor.getParameter(Compressor::kPunch));
    EXPECT_FLOAT_EQ(0.75f, rig.compressor.getParameter(Compressor::kAdapt));
    rig.compressor.setParameter(Compressor::kMode, 0.5f); // RMS
    EXPECT_FLOAT_EQ(0.4f, rig.compressor.getParameter(Compressor::kPunch));
    EXPECT_FLOAT_EQ(0.0f, rig.compressor.getParameter(Compressor::kAdapt));
    rig.compressor.setParameter(Compressor::kPunch, 0.9f);
    // A Punch value set by hand does not survive prepare: 0.9 returns to the RMS preset's 0.4.
    rig.compressor.prepare(&rig.stream); // re-applies the mode preset
    EXPECT_FLOAT_EQ(0.4f, rig.compressor.getParameter(Compressor::kPunch));

    const auto& ratio = Compressor::ratioType();
    // The expected values fit (1 - 1/r) / 0.99: 2 gives 0.50505, and 200 would give 1.005, so it
    // is held at 1. Text without a number returns the second argument.
    EXPECT_FLOAT_EQ(0.0f, ratio.textToNormalised("1", 0.3f));
    EXPECT_FLOAT_EQ(1.0f, ratio.textToNormalised("200", 0.3f));
    EXPECT_NEAR(0.50505f, ratio.textToNormalised("2", 0.3f), 1e-5f);
    EXPECT_FLOAT_EQ(0.3f, ratio.textToNormalised("ratio", 0.3f));

    // Non-finite levels stay inside the gain table.
    rig.run(std::numeric_limits<float>::infinity(), 8);
    rig.run(std::numeric_limits<float>::quiet_NaN(), 8);
}

} // namespace ZORV_TEST_FILE

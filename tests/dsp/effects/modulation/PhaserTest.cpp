// The phaser on its own stream: the corner at Depth 0, the notches of the 6-pole form, the flat
// magnitude of the wet cascades, the feedback share, the left/right offset, the control interval
// and the rows of Sync; the corner held below fs / pi at a low rate and under a jumping song
// position, full feedback with the highest low cut at low rates, and a stream without a usable
// tempo.
#include "dsp/effects/modulation/Phaser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using PhaserRig = zorv::test::LibraryEffectRig<Phaser>;

// The normalised "Poles" value of 2, 4, 6 or 8 poles.
float polesValue(int poles) { return static_cast<float>(poles / 2 - 1) / 3.0f; }

// Level of a steady tone of `hz` after the phaser (the left output, from 0.1 s on).
double phaserGain(PhaserRig& rig, double hz) {
    rig.prepare();
    const auto rate = static_cast<double>(rig.rate());
    const StereoSignal out = rig.run(StereoSignal::sine(static_cast<size_t>(0.3 * rate), hz, 0.5f, rate));
    return zorv::test::toneLevel(out.left, static_cast<size_t>(0.1 * rate), static_cast<size_t>(0.2 * rate), hz, rate) /
           0.5;
}

std::string phaserRateText(const Phaser& p) {
    char text[72];
    p.getParameterInfo(Phaser::kRate)->type->valueWithUnit(text, sizeof text, 0.5f);
    return text;
}

} // namespace

TEST(Phaser, DepthZeroStandsAtTheCentreInBothChannels) {
    for (const auto& [centre, hz] : {std::pair{0.5f, 1000.0}, std::pair{0.25f, 316.23}, std::pair{1.0f, 10000.0}}) {
        PhaserRig rig;
        rig.set(Phaser::kDepth, 0.0f);
        rig.set(Phaser::kCentre, centre);
        rig.prepare();
        rig.silence(256);
        const double expected = 1.0 - 2.0 * M_PI * hz / 44100.0;
        EXPECT_NEAR(expected, rig.effect.coefficient(0), 2e-3) << centre;
        EXPECT_NEAR(expected, rig.effect.coefficient(1), 2e-3) << centre;
    }
}

TEST(Phaser, SixPolesAtHalfMixHaveThreeNotchesTheMiddleOneAtTheCentre) {
    PhaserRig rig;
    rig.set(Phaser::kDepth, 0.0f);
    rig.set(Phaser::kFeedback, 0.0f);
    std::vector<double> hz, gain;
    for (double f = 40.0; f < 18000.0; f *= 1.06) {
        hz.push_back(f);
        gain.push_back(phaserGain(rig, f));
    }
    std::vector<double> dips;
    for (size_t i = 1; i + 1 < gain.size(); ++i)
        if (gain[i] < gain[i - 1] && gain[i] <= gain[i + 1] && gain[i] < 0.5)
            dips.push_back(hz[i]);
    ASSERT_EQ(3u, dips.size());
    EXPECT_NEAR(1000.0, dips[1], 80.0);
    // The section coefficient 1 - w puts the quarter-turn of each section a little above the
    // corner (1075 Hz for 1 kHz at 44.1 kHz): the notch lies within a tenth above it.
    double deepest = 1.0;
    for (double f = 1000.0; f < 1100.0; f += 5.0)
        deepest = std::min(deepest, phaserGain(rig, f));
    EXPECT_LT(deepest, 0.05);
}

TEST(Phaser, FullMixWithoutFeedbackIsFlatInEveryForm) {
    for (const int poles : {2, 4, 6, 8}) {
        PhaserRig rig;
        rig.set(Phaser::kPoles, polesValue(poles));
        rig.set(Phaser::kMix, 1.0f);
        rig.set(Phaser::kFeedback, 0.0f);
        rig.set(Phaser::kDepth, 0.0f);
        rig.prepare();
        EXPECT_EQ(poles, rig.effect.poles());
        for (const double hz : {150.0, 1000.0, 6000.0})
            EXPECT_NEAR(1.0, phaserGain(rig, hz), 0.01) << poles << " poles, " << hz << " Hz";
    }
}

TEST(Phaser, MixZeroPassesTheInputInEveryForm) {
    const StereoSignal noise = StereoSignal::noise(4096, 0.5f);
    for (const int poles : {2, 4, 6, 8}) {
        PhaserRig rig;
        rig.set(Phaser::kPoles, polesValue(poles));
        rig.set(Phaser::kMix, 0.0f);
        rig.prepare();
        const StereoSignal out = rig.run(noise, 100, 5);
        for (size_t i = 0; i < noise.frames(); ++i) {
            ASSERT_NEAR(noise.left[i], out.left[i], 2e-8f) << poles;
        }
    }
}

TEST(Phaser, FeedbackOffsetAndControlInterval) {
    PhaserRig rig;
    rig.set(Phaser::kFeedback, 1.0f);
    rig.prepare();
    EXPECT_FLOAT_EQ(0.92f, rig.effect.feedbackGain());
    const StereoSignal loud = rig.run(StereoSignal::noise(44100 * 5, 0.5f));
    for (const float v : loud.left)
        ASSERT_TRUE(std::isfinite(v));

    StereoSignal noise = StereoSignal::noise(8192, 0.5f);
    noise.right = noise.left;
    PhaserRig same;
    const StereoSignal a = same.run(noise);
    EXPECT_EQ(a.left, a.right);
    for (const float opposite : {0.0f, 1.0f}) {
        PhaserRig apart;
        apart.set(Phaser::kOffset, opposite);
        apart.prepare();
        apart.silence(64);
        // Half a cycle apart: at phase 0 the left corner is at its lowest, the right at its highest.
        EXPECT_GT(apart.effect.coefficient(0), apart.effect.coefficient(1)) << opposite;
    }

    EXPECT_EQ(16, rig.effect.controlInterval());
    EXPECT_EQ(17, PhaserRig(48000.0f).effect.controlInterval());
    EXPECT_EQ(34, PhaserRig(96000.0f).effect.controlInterval());
}

// The synced row is a constant row of its own: asking a synced instance leaves the shared table
// (and so a free instance's answer) as it was.
TEST(Phaser, RateRowFollowsEachInstancesSync) {
    PhaserRig synced, free;
    synced.set(Phaser::kSync, 1.0f);
    EXPECT_EQ("2T ", phaserRateText(synced.effect));
    EXPECT_EQ("1.00 Hz", phaserRateText(free.effect));
    EXPECT_EQ(&sharedLfoRateType(), free.effect.getParameterInfo(Phaser::kRate)->type);
    EXPECT_TRUE(synced.effect.isDependentParameter(Phaser::kRate));
}

// Below 44.1 kHz the top of the sweep lies above fs / pi, and a jumping song position lets the
// tempo lock push the phase past -1: every corner stays below fs / pi, the output finite.
TEST(Phaser, CornerStaysStableAtLowRatesAndUnderAJumpingPosition) {
    PhaserRig low(22050.0f, 64);
    low.set(Phaser::kDepth, 1.0f);
    low.set(Phaser::kFeedback, 1.0f);
    low.set(Phaser::kRate, 1.0f);
    low.prepare();
    const StereoSignal a = low.run(StereoSignal::noise(22050 * 2, 0.5f), 64);
    for (const float v : a.left)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_LT(zorv::test::peakOf(a.left), 20.0f);

    PhaserRig jumping(44100.0f, 64);
    jumping.set(Phaser::kSync, 1.0f);
    jumping.set(Phaser::kRate, 1.0f);
    jumping.set(Phaser::kDepth, 1.0f);
    jumping.set(Phaser::kCentre, 1.0f);
    jumping.prepare();
    uint32_t seed = 7;
    for (int block = 0; block < 2000; ++block) {
        seed = seed * 1664525u + 1013904223u;
        jumping.position = static_cast<double>(seed % 1000) * 0.37;
        const StereoSignal out = jumping.run(StereoSignal::noise(64, 0.5f, seed), 64);
        for (const float v : out.left)
            ASSERT_TRUE(std::isfinite(v));
        for (const int c : {0, 1})
            ASSERT_GE(jumping.effect.coefficient(c), 1.0f - Phaser::kMaxCorner - 1e-3f);
    }
}

// The loop's low cut lifts half the rate by 1 / (1 - k / 2): at 22.05 kHz and below a high low
// cut with full feedback rang the loop up there (to 1e25 within a second at 22.05 kHz). The
// feedback is held below unity loop gain there, and stays 0.92 at 44.1 kHz.
TEST(Phaser, FullFeedbackWithTheHighestLowCutStaysBoundedAtLowRates) {
    for (const float rate : {11025.0f, 22050.0f, 44100.0f})
        for (const int poles : {2, 8}) {
            PhaserRig rig(rate, 64);
            rig.set(Phaser::kFeedback, 1.0f);
            rig.set(Phaser::kLowCut, 1.0f);
            rig.set(Phaser::kCentre, 1.0f);
            rig.set(Phaser::kPoles, polesValue(poles));
            rig.set(Phaser::kMix, 1.0f);
            rig.prepare();
            if (rate == 44100.0f) {
                EXPECT_FLOAT_EQ(0.92f, rig.effect.feedbackGain());
            }
            const StereoSignal out = rig.run(StereoSignal::noise(static_cast<size_t>(rate), 0.5f), 64);
            for (const float v : out.left)
                ASSERT_TRUE(std::isfinite(v)) << rate << " Hz, " << poles << " poles";
            EXPECT_LT(zorv::test::peakOf(out.left, static_cast<size_t>(rate) / 2), 20.0f)
                << rate << " Hz, " << poles << " poles";
        }
}

TEST(Phaser, UnusableTempoStopsTheSyncedLfo) {
    for (const double beatsPerSample : {std::numeric_limits<double>::quiet_NaN(), 0.0, -1.0,
                                        std::numeric_limits<double>::infinity()}) {
        PhaserRig rig;
        rig.set(Phaser::kSync, 1.0f);
        rig.stream.beatsPerSample = beatsPerSample;
        rig.effect.update(PhaserRig::kTempoChanged, 0.0);
        EXPECT_EQ(0.0f, rig.effect.nominalIncrement());
        const StereoSignal out = rig.run(StereoSignal::noise(4096, 0.5f));
        for (const float v : out.left)
            ASSERT_TRUE(std::isfinite(v));
    }
}

} // namespace ZORV_TEST_FILE

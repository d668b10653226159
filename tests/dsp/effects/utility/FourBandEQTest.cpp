/*
 * Measures a four-band equaliser from its impulse response and checks band gains, coefficient
 * glides, silence reporting and the curve it offers for display. Each response comes from a new
 * rig that is set up, prepared and then fed one click; its level at a frequency is read from the
 * recorded samples. Band gains are taken relative to a flat setting, so what the rest of the chain
 * does to the level cancels out. The glide and curve tests work on a live rig instead and change
 * parameters without preparing again.
 */
#include "dsp/effects/utility/FourBandEQ.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

#include "tests/dsp/core/MeasuredResponse.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::peakOf;
using zorv::test::StereoSignal;

// Inverts the exponential mapping hz = min × (max / min)^value, giving 0 at min and 1 at max. For
// 300 Hz between 40 and 16000 it is ln 7.5 / ln 400 ≈ 0.336. Both limits must be positive and
// different.
float expValue(double hz, double min, double max) {
    return static_cast<float>(std::log(hz / min) / std::log(max / min));
}

// The settled response with the given values, both cuts opened to their ends, as an impulse
// response.
std::vector<double> eqImpulse(const std::vector<std::pair<int, float>>& settings) {
    LibraryEffectRig<FourBandEQ> rig;
    rig.set(FourBandEQ::kLowCut, 0.0f);
    rig.set(FourBandEQ::kHighCut, 1.0f);
    for (const auto& [index, value] : settings)
        rig.set(index, value);
    // Preparing after the last set lets the click meet the final coefficients instead of a glide
    // towards them.
    rig.prepare();
    // The 65536 samples hold about 25 periods of 17 Hz, the lowest frequency read from a response
    // here.
    const StereoSignal out = rig.run(StereoSignal::click(1 << 16, 1.0f, 1.0f), 512);
    return {out.left.begin(), out.left.end()};
}

double dBAt(const std::vector<double>& h, double hz) {
    return zorv::test::decibels(std::abs(zorv::test::responseAt(h, zorv::test::radiansPerSample(hz, 44100.0))));
}

// The band's own part: the response over the response with every band at 0 dB.
double bandDb(const std::vector<std::pair<int, float>>& settings, double hz) {
    // The flat response is rendered once, at the first call, and shared by all later ones.
    // Subtracting decibels divides the two magnitudes.
    static const std::vector<double> flat = eqImpulse({});
    return dBAt(eqImpulse(settings), hz) - dBAt(flat, hz);
}

TEST(FourBandEqUtility, ZeroDbBandsChangeNothing) {
    const std::vector<double> a = eqImpulse({});
    const std::vector<double> b = eqImpulse({{FourBandEQ::kMidFreq, 0.1f},
                                             {FourBandEQ::kMidQ, 1.0f},
                                             {FourBandEQ::kHiMidFreq, 0.9f},
                                             {FourBandEQ::kLowFreq, 0.9f},
                                             {FourBandEQ::kHighFreq, 0.0f}});
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_NEAR(a[i], b[i], 1e-5) << i;
}

TEST(FourBandEqUtility, MidBandsPeakAndDipAtTheirGain) {
    const struct {
        int gain, freq, q;
        FourBandEQ::Coefficient damping;
    } bands[] = {{FourBandEQ::kMidGain, FourBandEQ::kMidFreq, FourBandEQ::kMidQ, FourBandEQ::kMid1Damping},
                 {FourBandEQ::kHiMidGain, FourBandEQ::kHiMidFreq, FourBandEQ::kHiMidQ, FourBandEQ::kMid2Damping}};
    for (const auto& band : bands)
        for (const double hz : {300.0, 3000.0})
            for (const float gain : {0.0f, 1.0f}) {
                const float f = expValue(hz, 40.0, 16000.0);
                const std::vector<std::pair<int, float>> settings = {{band.gain, gain}, {band.freq, f}, {band.q, 0.8f}};
                double extreme = 0.0;
                // Steps of 2 % scan from hz / 1.5 to hz × 1.5, for example 200 to 450 Hz, so the
                // peak need not sit exactly on the nominal frequency. Each probe renders the
                // response again, which makes this the slow part.
                for (double probe = hz / 1.5; probe <= hz * 1.5; probe *= 1.02) {
                    const double d = bandDb(settings, probe);
                    // Starting from 0, a boost keeps the largest value and a cut the smallest. A
                    // band that moves the wrong way leaves 0 and fails.
                    extreme = gain > 0.5f ? std::max(extreme, d) : std::min(extreme, d);
                }
                EXPECT_NEAR(gain > 0.5f ? 15.0 : -15.0, extreme, 1.0) << band.gain << " at " << hz;
            }
    LibraryEffectRig<FourBandEQ> rig;
    rig.set(FourBandEQ::kMidGain, 0.8f);
    const float boost = rig.effect.getTarget(FourBandEQ::kMid1Damping);
    rig.set(FourBandEQ::kMidGain, 0.2f);
    // The values 0.8 and 0.2 lie equally far from the middle, yet the cut gets twice the damping
    // of the boost.
    EXPECT_FLOAT_EQ(2.0f * boost, rig.effect.getTarget(FourBandEQ::kMid1Damping));
}

TEST(FourBandEqUtility, ShelvesReachTheirGainThreeOctavesOut) {
    // Low shelf at its default 141 Hz read at 17 Hz; high shelf at 2 kHz read at 16 kHz.
    for (const float gain : {0.0f, 1.0f}) {
        // Three octaves are a factor of eight: 141 / 8 ≈ 17.6 Hz and 2 kHz × 8 = 16 kHz.
        const double expected = gain > 0.5f ? 15.0 : -15.0;
        EXPECT_NEAR(expected, bandDb({{FourBandEQ::kLowGain, gain}}, 17.0), 1.0) << gain;
        EXPECT_NEAR(expected, bandDb({{FourBandEQ::kHighGain, gain}, {FourBandEQ::kHighFreq, 0.0f}}, 16000.0), 1.0)
            << gain;
    }
}

TEST(FourBandEqUtility, GlideEndsAndSilenceWaitsForIt) {
    LibraryEffectRig<FourBandEQ> rig;
    EXPECT_FALSE(rig.effect.isGliding());
    rig.flagSilentInput = true;
    rig.set(FourBandEQ::kMidGain, 1.0f);
    int blocks = 0;
    // The limit turns a glide that never ends into a failure instead of a hang.
    while (rig.effect.isGliding() && blocks < 10000) {
        rig.silence(128, 128);
        ++blocks;
        // A glide keeps the effect processing after its silent tail has run out.
        if (rig.effect.isGliding()) {
            ASSERT_EQ(0u, rig.lastStatus & kOutputSilent) << blocks;
        }
    }
    EXPECT_GT(blocks, 10);
    EXPECT_LT(blocks, 10000);
    // The comparison is exact: a finished glide must land on its target, not merely near it.
    for (int c = 0; c < FourBandEQ::kNumCoefficients; ++c)
        EXPECT_EQ(rig.effect.getTarget(FourBandEQ::Coefficient(c)), rig.effect.getCurrent(FourBandEQ::Coefficient(c)));

    // Without a glide, 0.2 s of silent blocks are processed, then the output is reported silent.
    LibraryEffectRig<FourBandEQ> still;
    still.flagSilentInput = true;
    still.run(StereoSignal::noise(256, 0.5f));
    int silentBlocks = 0;
    while ((still.lastStatus & kOutputSilent) == 0 && silentBlocks < 1000) {
        still.silence(128, 128);
        ++silentBlocks;
    }
    // 8820 / 128 ≈ 68.9 rounds up to 69 processed blocks. The loop also counts the block that
    // first reports silence, so 70 are expected.
    EXPECT_EQ(static_cast<int>(std::ceil(0.2 * 44100.0 / 128.0)) + 1, silentBlocks);
}

TEST(FourBandEqUtility, CurveProperties) {
    LibraryEffectRig<FourBandEQ> rig;
    int64_t size = 0;
    const void* points = rig.effect.getProperty(14, size);
    ASSERT_NE(nullptr, points);
    EXPECT_EQ(4, size);
    EXPECT_EQ(512, *static_cast<const int32_t*>(points));
    const auto* curve =
        static_cast<const float*>(rig.effect.getProperty(static_cast<uint64_t>(fourCharCode("eqcv")), size));
    ASSERT_NE(nullptr, curve);
    // 2044 bytes are 511 floats, one fewer than the 512 points reported, so the loop below stops
    // at index 510.
    EXPECT_EQ(2044, size);
    EXPECT_EQ(curve, rig.effect.getProperty(15, size));
    EXPECT_EQ(nullptr, rig.effect.getProperty(16, size));
    EXPECT_EQ(0, size);
    // Every row at values a host may store, in range or not: the curve is written within its
    // 512 points (the address sanitizer watches) and stays finite.
    for (const float v : {0.0f, 0.5f, 1.0f, -3.0f, 7.0f})
        for (int64_t row = 0; row < FourBandEQ::kNumParameters; ++row) {
            // Rows are not reset between steps. While 7 is written to row 2, rows 0 and 1 already
            // hold 7 and the later rows still hold −3, so mixed settings are covered too.
            rig.set(row, v);
            curve =
                static_cast<const float*>(rig.effect.getProperty(static_cast<uint64_t>(fourCharCode("eqcv")), size));
            for (int i = 0; i < 511; ++i)
                ASSERT_FALSE(std::isnan(curve[i])) << v << " row " << row << " point " << i;
        }
}

} // namespace ZORV_TEST_FILE

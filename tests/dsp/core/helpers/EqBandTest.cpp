#include "dsp/core/helpers/EqBand.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tests/dsp/core/MeasuredResponse.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::decibels;

namespace {

constexpr double kPi = 3.141592653589793;

// Impulse response of the band's left channel, the band applied at once (smoothing off).
std::vector<double> measure(float rate, int64_t type, float frequency, float width, float gain) {
    EqBand band;
    band.prepare(rate);
    band.setSmoothing(false);
    band.setup(type, true, frequency, width, gain);
    return zorv::test::impulseResponse(
        [&](float x) {
            float left = x, right = 0.0f;
            band.processBlock(&left, &right, 1);
            return left;
        },
        1u << 14);
}

} // namespace

// Above 96 kHz the reported response is the measured one; at or below, it is the response of the
// band designed at half the frequency, evaluated at half the frequencies.
TEST(EqBandTest, MagnitudeResponseMatchesTheMeasuredResponse) {
    const std::vector<float> probes = {0.002f, 0.01f, 0.05f, 0.1f, 0.2f, 0.3f, 0.45f, 0.6f, 0.8f};
    for (const float rate : {192000.0f, 48000.0f}) {
        for (int64_t type = 0; type <= 6; ++type) {
            for (const float width : {0.3f, 1.0f, 2.5f}) {
                const float frequency = 0.05f, gain = type >= 4 ? 9.0f : 0.0f;
                EqBand band;
                band.prepare(rate);
                ASSERT_TRUE(band.setup(type, true, frequency, width, gain));
                std::vector<float> magnitudes(probes.size());
                ASSERT_TRUE(band.magnitudeResponse(probes.data(), magnitudes.data(), static_cast<int>(probes.size()) - 1));
                const double scale = rate > 96000.0f ? 1.0 : 0.5;
                const auto h = measure(rate, type, static_cast<float>(scale * frequency), width, gain);
                for (size_t i = 0; i < probes.size(); ++i) {
                    const double measured = std::abs(zorv::test::responseAt(h, kPi * scale * probes[i]));
                    EXPECT_NEAR(decibels(measured), decibels(magnitudes[i]), 0.01)
                        << "rate " << rate << " type " << type << " width " << width << " at " << probes[i];
                }
            }
        }
    }
}

TEST(EqBandTest, SetupClampsAndDecidesActivity) {
    EqBand band;
    band.setup(4, true, 1.0f, 9.0f, 60.0f);
    EXPECT_FLOAT_EQ(0.999f, band.frequency());
    EXPECT_FLOAT_EQ(5.0f, band.width());
    EXPECT_FLOAT_EQ(48.0f, band.gainDb());
    band.setup(2, true, 0.0f, 0.0f, -60.0f);
    EXPECT_FLOAT_EQ(0.0001f, band.frequency());
    EXPECT_FLOAT_EQ(0.0004f, band.width());
    EXPECT_FLOAT_EQ(-48.0f, band.gainDb());
    EXPECT_TRUE(band.isTargetActive());

    // Below 0.1 dB a peak or shelf is inactive with a pass-through numerator; so is a disabled band.
    for (int64_t type : {4, 5, 6}) {
        EXPECT_FALSE(band.setup(type, true, 0.2f, 1.0f, 0.09f)) << type;
        EXPECT_EQ(0.0f, band.gainDb());
        const auto c = band.targetCoefficients();
        EXPECT_EQ(1.0f, c[0]);
        EXPECT_EQ(-c[3], c[1]);
        EXPECT_EQ(-c[4], c[2]);
    }
    EXPECT_FALSE(band.setup(2, false, 0.2f, 1.0f, 0.0f));
    EXPECT_FALSE(band.setup(7, true, 0.2f, 1.0f, 6.0f));
    float f = 0.1f, m = -1.0f;
    EXPECT_FALSE(band.magnitudeResponse(&f, &m, 0));
    EXPECT_EQ(-1.0f, m);
}

// Two setups before a block: one crossfade, to the latest target, ending after 884 samples at
// 44.1 kHz and 962 at 48 kHz; the band then stays idle.
TEST(EqBandTest, ChangesCrossfadeOnceToTheLatestTarget) {
    for (const auto& [rate, expected] : {std::pair{44100.0f, 884}, std::pair{48000.0f, 962}}) {
        EqBand band;
        band.prepare(rate);
        band.setup(4, true, 0.1f, 1.0f, 6.0f);
        band.setup(4, true, 0.3f, 0.5f, -9.0f);
        const auto latest = band.targetCoefficients();
        float left[64] = {}, right[64] = {};
        band.processBlock(left, right, 64); // notices the change at the end of the block
        ASSERT_TRUE(band.isCrossfading());
        int samples = 0;
        while (band.isCrossfading() && samples < 5000) {
            float l = 0.25f, r = -0.25f;
            band.processBlock(&l, &r, 1);
            ++samples;
        }
        EXPECT_EQ(expected, samples) << rate;
        EXPECT_EQ(latest, band.currentCoefficients());
        EXPECT_TRUE(band.isActive());
        band.processBlock(left, right, 64);
        EXPECT_FALSE(band.isCrossfading());
        EXPECT_TRUE(band.isIdle());
    }
}

// The gain stage follows the same protocol; a held band waits.
TEST(EqBandTest, SmoothedGainAndHold) {
    SmoothedGain stage;
    stage.prepare(44100.0f);
    const float in[4] = {1.0f, -1.0f, 0.5f, 0.25f};
    float outL[4], outR[4];
    stage.process(in, in, outL, outR, 4);
    EXPECT_EQ(0.5f, outL[2]);
    stage.setGainDb(0.05f); // inside ±0.1 dB: 0 dB
    stage.setGainDb(6.0f);
    stage.process(in, in, outL, outR, 4);
    EXPECT_EQ(1.0f, outL[0]); // change picked up after the block
    int samples = 0;
    while (!stage.isIdle() && samples < 5000) {
        stage.process(in, in, outL, outR, 1);
        ++samples;
    }
    EXPECT_EQ(884, samples);
    EXPECT_FLOAT_EQ(std::pow(10.0f, 0.3f), stage.gain());
    EXPECT_TRUE(stage.isActive());

    EqBand band;
    band.setup(3, true, 0.1f, 1.0f, 0.0f);
    band.setHold(true);
    float l = 0.0f, r = 0.0f;
    band.processBlock(&l, &r, 1);
    EXPECT_FALSE(band.isCrossfading());
    band.setHold(false);
    band.processBlock(&l, &r, 1);
    EXPECT_TRUE(band.isCrossfading());
}

} // namespace ZORV_TEST_FILE

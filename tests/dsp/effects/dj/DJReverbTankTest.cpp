// The DJ reverb's tank: sizing by rate, delays by room size (and their glide), crossover limits,
// ambience and decay gains, a decay time that lengthens the tail, clear keeping the feedback
// values, and the two-stage and mono forms.
#include "dsp/effects/dj/DJReverbTank.h"

#include <cmath>
#include <gtest/gtest.h>

#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// Lengths scale from values given at 48 kHz, and any rate under 32 kHz is raised to 32 kHz first.
// For stage 3, 5179 × 32000 / 48000 = 3452.67, cut to 3452, plus 2 gives 3454 at both rates.
TEST(DJReverbTank, RatesBelow32kHzSizeAsThirtyTwo) {
    DJReverbTank low, at32;
    low.setSampleRate(22050.0f);
    at32.setSampleRate(32000.0f);
    EXPECT_EQ(32000.0f, low.getSampleRate());
    for (int s = 0; s < DJReverbTank::kStages; ++s)
        EXPECT_EQ(at32.stage(s).length(), low.stage(s).length()) << s;
    EXPECT_EQ(static_cast<int>(5179.0f * 32000.0f / 48000.0f) + 2, low.stage(3).length());
}

TEST(DJReverbTank, DelaysFollowTheRoomSizeWithinTheLines) {
    for (const float rate : {32000.0f, 44100.0f, 96000.0f})
        for (const float size : {0.0f, 0.5f, 1.0f}) {
            DJReverbTank tank;
            tank.setSampleRate(rate);
            // Passing true puts the new delays in place at once, so they can be read below without
            // processing a sample.
            tank.setRoomSize(true, size);
            for (int s = 0; s < DJReverbTank::kStages; ++s)
                for (int k = 0; k < DJDiffusionStage::kSections; ++k) {
                    const float d = tank.stage(s).delay(k);
                    EXPECT_GE(d, 1.0f);
                    // The longest delay must stay at least one sample short of the line's length,
                    // even at full room size.
                    EXPECT_LE(d, static_cast<float>(tank.stage(s).length() - 1));
                }
            // At 44.1 kHz this expects 5179 × 0.01 × 0.91875 + 1, about 48.6 samples; the added 1
            // keeps the delay from falling below one sample.
            if (size == 0.0f) {
                // About 1 % of the full length (the last section of stage 3: 5179 at 48 kHz).
                EXPECT_NEAR(5179.0f * 0.01f * rate / 48000.0f + 1.0f, tank.stage(3).delay(5), 1.0f);
            }
        }
}

TEST(DJReverbTank, ARoomSizeChangeGlidesOverEightThousandSamples) {
    DJReverbTank tank;
    tank.setRoomSize(true, 1.0f);
    const float from = tank.stage(0).delay(5);
    // With false the delays start a glide that advances only as samples are processed, so silence
    // is run through the tank to move it.
    tank.setRoomSize(false, 0.0f);
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 4000; ++i)
        tank.processSample(l, r);
    const float to = 3407.0f * 0.01f * 44100.0f / 48000.0f + 1.0f;
    // The glide is linear: after 4000 of its 8000 samples the delay is midway between the old
    // value and the new one, which is about 32.3.
    EXPECT_NEAR((from + to) / 2.0f, tank.stage(0).delay(5), 1.0f);
    for (int i = 0; i < 4000; ++i)
        tank.processSample(l, r);
    EXPECT_NEAR(to, tank.stage(0).delay(5), 0.5f);
    EXPECT_EQ(0, tank.stage(0).rampLeft());
}

TEST(DJReverbTank, CrossoversActWithinTheirLimits) {
    DJReverbTank a, b;
    // Both crossovers hold their input to 0.0004 to 0.9995, so a value outside must give exactly
    // the coefficient of the nearest limit.
    for (const auto& [beyond, limit] : {std::pair{0.0f, 0.0004f}, {-1.0f, 0.0004f}, {5.0f, 0.9995f}}) {
        a.setLowCrossover(beyond);
        b.setLowCrossover(limit);
        EXPECT_EQ(b.lowCrossover().coefficient, a.lowCrossover().coefficient) << beyond;
        a.setHighCrossover(beyond);
        b.setHighCrossover(limit);
        EXPECT_EQ(b.highCrossover().gain, a.highCrossover().gain) << beyond;
    }
}

TEST(DJReverbTank, AmbienceAndDecayGains) {
    DJReverbTank tank;
    // At the middle both gains are 0.70625 rather than 0.5, so the sum of their squares stays
    // close to 1 (0.998).
    for (const auto& [x, tap, out] : {std::tuple{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f}, {0.5f, 0.70625f, 0.70625f}}) {
        tank.setAmbience(x);
        EXPECT_NEAR(tap, tank.getTapGain(), 1e-6f) << x;
        EXPECT_NEAR(out, tank.getOutputGain(), 1e-6f) << x;
    }
    // Decay time scales by 0.7, giving 0.56 here. The low and high gains are offsets from it, zero
    // at 0.5: low at 1 gives 0.14, which brings the sum to 0.7, and high at 0 gives -0.56, which
    // brings it to 0.
    tank.setDecayTime(0.8f);
    tank.setDecayLow(0.5f);
    tank.setDecayHigh(0.5f);
    EXPECT_EQ(0.0f, tank.getLowDecayGain());
    EXPECT_EQ(0.0f, tank.getHighDecayGain());
    EXPECT_FLOAT_EQ(0.56f, tank.getDecayGain());
    tank.setDecayLow(1.0f);
    EXPECT_FLOAT_EQ(0.7f * 0.2f, tank.getLowDecayGain());
    tank.setDecayHigh(0.0f);
    EXPECT_FLOAT_EQ(-0.7f * 0.8f, tank.getHighDecayGain());
}

// Energy of the tail between 0.5 and 1 s after an impulse.
double lateEnergy(float decayTime) {
    DJReverbTank tank;
    tank.setDecayTime(decayTime);
    double energy = 0.0;
    for (int i = 0; i < 44100; ++i) {
        // processSample works in place, so l and r carry the impulse in and the output back.
        float l = i == 0 ? 1.0f : 0.0f, r = l;
        tank.processSample(l, r);
        if (i >= 22050)
            energy += static_cast<double>(l) * l + static_cast<double>(r) * r;
    }
    return energy;
}

TEST(DJReverbTank, ALongerDecayTimeRingsLonger) {
    const double short_ = lateEnergy(0.3f), middle = lateEnergy(0.6f), long_ = lateEnergy(0.9f);
    EXPECT_GT(middle, 3.0 * short_);
    EXPECT_GT(long_, 3.0 * middle);
}

TEST(DJReverbTank, ClearKeepsTheFeedbackValues) {
    DJReverbTank tank;
    for (int i = 0; i < 10000; ++i) {
        float l = std::sin(0.01f * static_cast<float>(i)), r = l;
        tank.processSample(l, r);
    }
    // Clearing drops the contents of the lines but not the values fed back from the last sample,
    // so the next sample sounds even with zero input.
    tank.clear();
    float l = 0.0f, r = 0.0f;
    tank.processSample(l, r);
    EXPECT_NE(0.0f, l);
    EXPECT_NE(0.0f, r);
}

TEST(DJReverbTank, TwoStageFormAtMorphOneAndTheMonoFormAreMono) {
    DJReverbTank twoStage, mono;
    for (int i = 0; i < 20000; ++i) {
        // The channels get different inputs, so equal outputs can only come from the mono form
        // itself. The burst ends after 100 samples and the rest of the run checks the tail.
        float a = i < 100 ? 0.5f : 0.0f, b = -a;
        twoStage.processTwoStageSample(a, b, 1.0f);
        EXPECT_EQ(a, b) << i;
        float c = i < 100 ? 0.5f : 0.0f, d = 0.25f * c;
        mono.processMonoSample(c, d);
        EXPECT_EQ(c, d) << i;
        ASSERT_TRUE(std::isfinite(a) && std::isfinite(c));
    }
}

} // namespace ZORV_TEST_FILE

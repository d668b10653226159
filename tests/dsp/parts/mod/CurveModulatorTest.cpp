// The random curve modulator sample by sample: draw intervals in Time, Sync and Beat-Sync, the
// rate factor's walk and its musical snapping, decay and smoothing extremes, Note mode, the
// polarities and the skew table.
#include "dsp/parts/mod/CurveModulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

float optionValue(int index, int count) {
    return static_cast<float>(index) / static_cast<float>(count - 1);
}

CurveModulator makeCurve(int mode, float rate, float randomness = 0.0f, float decay = 1.0f, float smoothing = 0.0f,
                         int polarity = CurveModulator::kBipolar) {
    CurveModulator curve;
    curve.setParameter(CurveModulator::kMode, optionValue(mode, 4));
    curve.setParameter(CurveModulator::kPolarity, optionValue(polarity, 3));
    curve.setParameter(CurveModulator::kRate, rate);
    curve.setParameter(CurveModulator::kRandomness, randomness);
    curve.setParameter(CurveModulator::kDecay, decay);
    curve.setParameter(CurveModulator::kFade, 0.5f);
    curve.setParameter(CurveModulator::kSmoothing, smoothing);
    return curve;
}

// The sample indices at which the drawn value changes over `samples` samples from beat 0.
std::vector<int> drawTimes(CurveModulatorVoice& voice, int samples, float tempo, float sampleRate) {
    std::vector<int> times;
    const double beatsPerSample = tempo / (60.0 * sampleRate);
    float last = voice.drawn;
    for (int i = 1; i <= samples; ++i) {
        voice.next(i * beatsPerSample, tempo);
        if (voice.drawn != last)
            times.push_back(i);
        last = voice.drawn;
    }
    return times;
}

} // namespace

TEST(CurveModulatorDraws, TimeModeDrawsOnceASecondAtOneThousandMilliseconds) {
    fastRandomSetState(12345);
    const float oneSecond = CurveModulator::timeType().textToNormalised("1000", 0.0f);
    const CurveModulator curve = makeCurve(CurveModulator::kTime, oneSecond);
    EXPECT_NEAR(curve.getTime(), 1000.0f, 0.5f);
    CurveModulatorVoice voice;
    voice.startVoice(curve, 0, false, 48000.0f, 120.0f, 0.0f);
    EXPECT_NEAR(voice.increment, 1.0f / 48000.0f, 1e-8f);
    const std::vector<int> times = drawTimes(voice, 48000 * 3 + 100, 120.0f, 48000.0f);
    ASSERT_EQ(times.size(), 3u);
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], 48000.0 * static_cast<double>(i + 1), 100.0);
}

TEST(CurveModulatorDraws, RateFactorWalksTowardOneAndSyncSnapsToMusicalRatios) {
    struct Case {
        int mode;
        float before;
        float after;
    };
    // Randomness 0: each draw takes f to 0.75 f + 0.25; Sync then snaps to a musical ratio.
    const Case cases[] = {{CurveModulator::kTime, 3.0f, 2.5f},
                          {CurveModulator::kTime, 2.5f, 2.125f},
                          {CurveModulator::kSync, 3.0f, 3.0f},         // 2.5 rounds up to 3
                          {CurveModulator::kSync, 0.2f, 1.0f / 3.0f}}; // 0.4 → 1/3
    for (const Case& c : cases) {
        const CurveModulator curve = makeCurve(c.mode, 0.5f);
        CurveModulatorVoice voice;
        voice.startVoice(curve, 0, false, 48000.0f, 120.0f, 0.0f);
        voice.rateFactor = c.before;
        voice.accumulator = 1.0f; // the next sample passes 1 and draws
        voice.next(0.0, 120.0f);
        EXPECT_FLOAT_EQ(voice.rateFactor, c.after) << "mode " << c.mode << " from " << c.before;
    }
    EXPECT_FLOAT_EQ(CurveModulatorVoice::snapToMusicalRatio(1.49f), 1.0f);
    EXPECT_FLOAT_EQ(CurveModulatorVoice::snapToMusicalRatio(1.5f), 2.0f);
    EXPECT_FLOAT_EQ(CurveModulatorVoice::snapToMusicalRatio(0.7f), 1.0f);
}

TEST(CurveModulatorDraws, BeatSyncDrawsOnTheBeatGridAndStretchesItPastAFactorOfThree) {
    // "1/4" (option 10) is half of 2 beats: one beat. 120 bpm at 1000 Hz: 500 samples a beat.
    const CurveModulator curve = makeCurve(CurveModulator::kBeatSync, optionValue(10, 23));
    EXPECT_FLOAT_EQ(curve.getSyncLength(), 1.0f);
    CurveModulatorVoice voice;
    voice.startVoice(curve, 0, false, 1000.0f, 120.0f, 0.0f);
    EXPECT_EQ(drawTimes(voice, 2100, 120.0f, 1000.0f), (std::vector<int>{500, 1000, 1500, 2000}));

    // A factor of 4 becomes 3.25 at the first draw: the grid grows to 4 beats, so the next draw
    // waits for beat 4 (the factor 2.6875 after it gives 2 beats: beat 6).
    voice.startVoice(curve, 0, false, 1000.0f, 120.0f, 0.0f);
    voice.rateFactor = 4.0f;
    EXPECT_EQ(drawTimes(voice, 3100, 120.0f, 1000.0f), (std::vector<int>{500, 2000, 3000}));
}

TEST(CurveModulatorShape, DecayAndSmoothingExtremes) {
    const float fastest = 1.0f; // 10 ms
    // Decay x = 1 (0 Hz) holds; smoothing x = 0 (50 Hz) jumps to each draw.
    const CurveModulator holding = makeCurve(CurveModulator::kTime, fastest, 0.0f, 1.0f, 0.0f);
    CurveModulatorVoice voice;
    voice.startVoice(holding, 0, false, 48000.0f, 120.0f, 0.0f);
    EXPECT_EQ(voice.decayFactor, 1.0f);
    EXPECT_EQ(voice.smoothingCoefficient, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        const float drawnBefore = voice.drawn; // a draw in this sample is heard from the next
        voice.next(0.0, 120.0f);
        ASSERT_FLOAT_EQ(voice.getValue(), drawnBefore) << i;
    }
    // Decay x = 0 (50 Hz) pulls the held value toward 0 within a draw's time.
    const CurveModulator decaying = makeCurve(CurveModulator::kTime, 0.0f, 0.0f, 0.0f, 0.0f, CurveModulator::kUp);
    voice.startVoice(decaying, 0, false, 48000.0f, 120.0f, 0.0f);
    for (int i = 0; i < 4800; ++i)
        voice.next(0.0, 120.0f);
    EXPECT_LT(std::fabs(voice.getValue()), 1e-3f);
    // Smoothing x = 0.5 (6.25 Hz) glides: the output is not yet at a fresh target.
    const CurveModulator gliding = makeCurve(CurveModulator::kTime, fastest, 0.0f, 1.0f, 0.5f);
    voice.startVoice(gliding, 0, false, 48000.0f, 120.0f, 0.0f);
    EXPECT_LT(voice.smoothingCoefficient, 0.01f);
}

TEST(CurveModulatorShape, NoteModeHoldsItsStartValueAndPolaritiesKeepTheirRange) {
    const CurveModulator note = makeCurve(CurveModulator::kNote, 1.0f);
    CurveModulatorVoice voice;
    const float first = voice.startVoice(note, 0, false, 48000.0f, 120.0f, 0.0f);
    for (int i = 0; i < 48000; ++i)
        ASSERT_EQ(voice.next(i / 24000.0, 120.0f), first);

    struct Range {
        int polarity;
        float low;
        float high;
    };
    for (const Range& r : {Range{CurveModulator::kBipolar, -1.0f, 1.0f}, Range{CurveModulator::kUp, 0.0f, 1.0f},
                           Range{CurveModulator::kDown, -1.0f, 0.0f}}) {
        float lowest = 2.0f, highest = -2.0f;
        for (int i = 0; i < 2000; ++i) {
            const float v = CurveModulator::draw(r.polarity, 0.0f);
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        EXPECT_GE(lowest, r.low) << r.polarity;
        EXPECT_LE(highest, r.high) << r.polarity;
        EXPECT_LT(lowest, r.low + 0.1f) << r.polarity; // the range is used, not a corner of it
        EXPECT_GT(highest, r.high - 0.1f) << r.polarity;
    }
    EXPECT_EQ(CurveModulator::draw(7, 0.25f), 0.25f);
}

TEST(CurveModulatorShape, SkewTableAndParameterTypes) {
    struct Case {
        int mode;
        float m;
        float multiplier;
    };
    const Case cases[] = {{CurveModulator::kSync, 0.5f, 6.0f},
                          {CurveModulator::kBeatSync, -0.5f, 1.0f / 6.0f},
                          {CurveModulator::kTime, 0.5f, 17.0f},
                          {CurveModulator::kNote, -0.5f, 1.0f / 17.0f},
                          {CurveModulator::kSync, -1.0f, 1.0f / 32.0f}};
    for (const Case& c : cases) {
        const CurveModulator curve = makeCurve(c.mode, 0.5f);
        CurveModulatorVoice voice;
        voice.startVoice(curve, 0, false, 48000.0f, 120.0f, 0.0f);
        voice.setSkew(c.m);
        EXPECT_FLOAT_EQ(voice.rateMultiplier, c.multiplier) << "mode " << c.mode << " m " << c.m;
    }
    CurveModulator curve = makeCurve(CurveModulator::kTime, 0.0f);
    char text[72];
    curve.getParameterType(CurveModulator::kRate)->valueText(text, sizeof text, 0.0f);
    EXPECT_STREQ(text, "50000 ms");
    curve.setParameter(CurveModulator::kMode, optionValue(CurveModulator::kSync, 4));
    curve.getParameterType(CurveModulator::kRate)->valueText(text, sizeof text, 0.0f);
    EXPECT_STREQ(text, "8/4");
    EXPECT_EQ(curve.getParameterType(CurveModulator::kDecay), nullptr);
    EXPECT_TRUE(makeCurve(CurveModulator::kNote, 0.5f).isNoteMode());
}

TEST(CurveModulatorShape, CopyVoiceTakesEverythingAndATempoWithoutUseStaysFinite) {
    const CurveModulator curve = makeCurve(CurveModulator::kSync, 0.5f, 1.0f, 0.5f, 0.5f);
    CurveModulatorVoice running;
    running.startVoice(curve, 0, true, 48000.0f, 120.0f, 0.0f);
    for (int i = 0; i < 5000; ++i)
        running.next(i / 24000.0, 120.0f);
    CurveModulatorVoice taken;
    EXPECT_EQ(taken.copyVoice(running), running.getValue());
    EXPECT_EQ(taken.accumulator, running.accumulator);
    EXPECT_TRUE(taken.noFade);
    for (float tempo : {0.0f, -120.0f, std::nanf("")}) {
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(std::isfinite(taken.next(std::nan(""), tempo))) << tempo;
    }
}

} // namespace ZORV_TEST_FILE

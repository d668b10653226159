// The pitch-correction voice on its own front end, with a recording owner: how soon a tone is
// voiced, silence and noise passing through delayed by the latency, octave decisions on a
// tone with a strong second harmonic, the search window after a range change, formant steps.
#include "dsp/effects/pitch/AutoTuneVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/effects/pitch/PitchInputFrontEnd.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

constexpr float kRate = 44100.0f;

struct RecordingOwner : AutoTuneVoiceUser {
    int calls = 0;
    int unvoiced = 0;
    int firstVoicedCall = -1;
    float lastFrequency = 0.0f;
    float ratio = 1.0f; // the frequency asked for, as a ratio of the detected one
    float correctPitch(int, bool voiced, float frequency, float) noexcept override {
        ++calls;
        if (!voiced) {
            ++unvoiced;
            EXPECT_EQ(-1.0f, frequency);
            return frequency;
        }
        if (firstVoicedCall < 0)
            firstVoicedCall = calls;
        lastFrequency = frequency;
        return frequency * ratio;
    }
};

struct VoiceRig {
    PitchInputFrontEnd frontEnd;
    AutoTuneVoice voice;
    RecordingOwner owner;

    explicit VoiceRig(float lowest = 108.0f, float highest = 600.0f, int level = 1) {
        frontEnd.allocate(static_cast<int32_t>(0.1f * kRate));
        frontEnd.setSampleRate(kRate);
        voice.prepare(true, kRate, 0.0f);
        voice.attach(0, &owner, frontEnd.fullRing(), frontEnd.decimatedRing(), frontEnd.fullLength(),
                     frontEnd.decimatedLength());
        voice.setDetection(level);
        voice.setRange(lowest, highest);
    }
    std::vector<float> run(const std::vector<float>& in) {
        std::vector<float> out(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            frontEnd.push(in[i], in[i]);
            out[i] = voice.process(frontEnd.fullIndex(), frontEnd.decimatedIndex());
        }
        return out;
    }
};

std::vector<float> tone(double hz, double seconds, double second = 0.0) {
    std::vector<float> x(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        x[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * hz * t) + 0.3 * second * std::sin(4 * M_PI * hz * t));
    }
    return x;
}

} // namespace

TEST(PitchVoice, ASineInsideTheRangeIsVoicedWithinTenAnalysesAtLevelOne) {
    for (const double hz : {130.0, 220.0, 440.0}) {
        SCOPED_TRACE(hz);
        VoiceRig rig;
        // Analyses count from the first whose window (the latency and two periods of the lowest
        // frequency back) holds nothing but the tone.
        const std::vector<float> x = tone(hz, 0.5);
        const size_t filled = static_cast<size_t>(rig.voice.latency() + 2.0f * kRate / 108.0f);
        rig.run(std::vector<float>(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(filled)));
        const int before = rig.owner.calls;
        rig.run(std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(filled), x.end()));
        ASSERT_GT(rig.owner.firstVoicedCall, 0);
        EXPECT_LE(rig.owner.firstVoicedCall - before, 10);
        EXPECT_NEAR(hz, rig.owner.lastFrequency, hz * 0.01);
        EXPECT_TRUE(rig.voice.isStable());
    }
}

TEST(PitchVoice, SilenceAndNoiseStayUnvoicedAndPassDelayedByTheLatency) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> noise(static_cast<size_t>(1.0f * kRate));
    for (float& x : noise)
        x = uniform(random);
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silence" : "noise");
        // White noise scores up to about 0.6 at single lags of the sparse periodicity sum, and
        // long lags double that: at "Default" it is sometimes voiced; from "Picky" on never.
        VoiceRig rig(108.0f, 600.0f, silent ? 1 : 3);
        const std::vector<float> in = silent ? std::vector<float>(noise.size(), 0.0f) : noise;
        const std::vector<float> out = rig.run(in);
        EXPECT_GT(rig.owner.calls, 10);
        EXPECT_EQ(rig.owner.calls, rig.owner.unvoiced);
        EXPECT_FLOAT_EQ(2.0f * kRate / 108.0f + 10.0f, rig.voice.latency());
        EXPECT_FLOAT_EQ(1.0f, rig.voice.currentRatio());
        if (silent) {
            for (const float y : out)
                ASSERT_EQ(0.0f, y);
            continue;
        }
        // The input as it came through the front end's 25 Hz high-pass is what the grains hold:
        // compare against the output by correlation around the latency.
        const int latency = static_cast<int>(rig.voice.latency());
        int bestLag = 0;
        double best = -1.0;
        for (int lag = latency - 20; lag <= latency + 20; ++lag) {
            double sum = 0.0;
            for (size_t i = 10000; i < out.size(); ++i)
                sum += static_cast<double>(out[i]) * in[i - static_cast<size_t>(lag)];
            if (sum > best) {
                best = sum;
                bestLag = lag;
            }
        }
        EXPECT_NEAR(rig.voice.latency(), static_cast<float>(bestLag), 1.5f);
    }
}

TEST(PitchVoice, AStrongSecondHarmonicIsTakenAtTheFundamentalUnlessTheHalfLagScoresHigh) {
    struct Case {
        double second;
        double expected;
    };
    for (const Case c : {Case{0.5, 150.0}, Case{1.0, 150.0}, Case{30.0, 300.0}}) {
        SCOPED_TRACE(c.second);
        VoiceRig rig;
        rig.run(tone(150.0, 0.6, c.second));
        ASSERT_GT(rig.owner.firstVoicedCall, 0);
        EXPECT_NEAR(c.expected, rig.owner.lastFrequency, c.expected * 0.02);
    }
}

// A half lag that wins the octave check is as confident as its share of the best score: a
// 150 Hz tone whose second harmonic is five times as strong is voiced at "Picky" at the half lag,
// although the half lag's own score stays below that level's thresholds.
TEST(PitchVoice, AHalfLagThatWinsTheOctaveCheckTakesItsShareOfTheBestAsConfidence) {
    std::vector<float> x = tone(150.0, 1.0, 5.0);
    for (float& v : x)
        v /= 5.0f;
    VoiceRig rig(108.0f, 600.0f, 3);
    rig.run(x);
    ASSERT_GT(rig.owner.firstVoicedCall, 0);
    EXPECT_NEAR(300.0, rig.owner.lastFrequency, 300.0 * 0.07);
}

TEST(PitchVoice, ARangeChangeResetsTheSearchWindow) {
    VoiceRig rig;
    rig.run(tone(220.0, 0.5));
    EXPECT_GT(rig.voice.searchMinimum(), rig.voice.minimumLag());
    EXPECT_LT(rig.voice.searchMaximum(), rig.voice.maximumLag());
    rig.voice.setRange(72.0f, 400.0f);
    EXPECT_FLOAT_EQ(kRate / 72.0f * 0.25f, rig.voice.maximumLag());
    EXPECT_FLOAT_EQ(kRate / 400.0f * 0.25f, rig.voice.minimumLag());
    EXPECT_EQ(rig.voice.minimumLag(), rig.voice.searchMinimum());
    EXPECT_EQ(rig.voice.maximumLag(), rig.voice.searchMaximum());
}

TEST(PitchVoice, FormantModeStepsFollowTheRatioOnlyForLargeShifts) {
    AutoTuneVoice voice;
    voice.setFormantShift(1.25f);
    EXPECT_FLOAT_EQ(1.25f, voice.formantStep(1.5f));
    EXPECT_FLOAT_EQ(1.25f, voice.formantStep(1.0f / 1.5f));
    EXPECT_NEAR(2.26f * 1.25f, voice.formantStep(2.5f), 1e-5f);
}

TEST(PitchVoice, AVoicedToneIsRetunedToTheOwnersFrequency) {
    VoiceRig rig;
    rig.voice.setFormantMode(false);
    rig.owner.ratio = 1.122462f; // two semitones up
    const std::vector<float> out = rig.run(tone(220.0, 1.0));
    // Zero crossings of the last 0.4 s give the produced frequency.
    int crossings = 0;
    const size_t from = out.size() - static_cast<size_t>(0.4f * kRate);
    for (size_t i = from + 1; i < out.size(); ++i)
        if (out[i - 1] < 0.0f && out[i] >= 0.0f)
            ++crossings;
    EXPECT_NEAR(220.0 * 1.122462, crossings / 0.4, 220.0 * 0.03);
}

} // namespace ZORV_TEST_FILE

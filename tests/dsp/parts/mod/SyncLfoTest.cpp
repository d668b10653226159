// The tempo-syncable LFO sample by sample: synced and free increments, the fades, the
// Beat-Sync start phase (and a start without a usable tempo), the rate multipliers, the wrap,
// the five waveforms and what copyVoice takes over.
#include "dsp/parts/mod/SyncLfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// The normalised value of option `index` of a list of `count` options.
float optionValue(int index, int count) {
    // Options spread evenly over 0 to 1, so the first is 0 and the last is 1: option 13 of 23 is
    // 13/22, about 0.591. The count must be at least 2, or the division is by zero.
    return static_cast<float>(index) / static_cast<float>(count - 1);
}

// The defaults give a free-running ramp with no fade, since 0.5 is the fade setting that starts
// and stays at full level. The counts 5 and 4 passed below must match the lengths of the LFO's
// waveform and mode lists, or an index would land on another option.
SyncLfo makeSettings(bool sync, float rate, int waveform = SyncLfo::kRampUp, int mode = SyncLfo::kFree,
                     float fade = 0.5f) {
    SyncLfo lfo;
    lfo.setParameter(SyncLfo::kSync, sync ? 1.0f : 0.0f);
    lfo.setParameter(SyncLfo::kRate, rate);
    lfo.setParameter(SyncLfo::kWaveform, optionValue(waveform, 5));
    lfo.setParameter(SyncLfo::kMode, optionValue(mode, 4));
    lfo.setParameter(SyncLfo::kFade, fade);
    return lfo;
}

} // namespace

TEST(SyncLfoRates, SyncedEighthAndFreeTwoHertzAdvanceAsTheirRatesSay) {
    // "1/8" is option 13: one beat a cycle, so 120 bpm at 48 kHz is 1/24000 a sample.
    const SyncLfo synced = makeSettings(true, optionValue(13, 23));
    EXPECT_FLOAT_EQ(synced.getSyncLength(), 1.0f);
    SyncLfoVoice voice;
    // After the settings come randomPhase, noFade, the sample rate, the tempo in bpm and the song
    // position in beats. With randomPhase off the cycle starts at 0, which the phase check after
    // the loop relies on.
    voice.startVoice(synced, false, false, 48000.0f, 120.0f, 0.0);
    for (int i = 0; i < 12000; ++i)
        voice.next(0.0f, 120.0f);
    EXPECT_NEAR(voice.phase, 0.5, 1e-4);

    // Going through the type's own text parsing keeps the test independent of how the rate knob
    // maps its 0 to 1 range to hertz.
    const float twoHertz = SyncLfo::rateType().textToNormalised("2", 0.0f);
    const SyncLfo free = makeSettings(false, twoHertz);
    EXPECT_NEAR(free.getFreeRate(), 2.0f, 1e-3f);
    voice.startVoice(free, false, false, 48000.0f, 120.0f, 0.0);
    int wraps = 0;
    float last = voice.phase;
    // The 100 samples beyond two full cycles leave room for rounding in the summed phase, which
    // could push the second wrap just past sample 48,000. A third wrap would come only near
    // 72,000.
    for (int i = 0; i < 48100; ++i) {
        voice.next(0.0f, 120.0f);
        // A rising phase can only drop below its last value by wrapping, so each drop counts as
        // one finished cycle.
        wraps += voice.phase < last ? 1 : 0;
        last = voice.phase;
    }
    EXPECT_EQ(wraps, 2); // one cycle every 24,000 samples
}

TEST(SyncLfoRates, ModulationGivesMusicalRatiosSyncedAndContinuousFree) {
    struct Case {
        bool sync;
        float m;
        float multiplier;
    };
    // A negative amount gives the reciprocal of the positive one. An amount of 7 answers the same
    // 32 as an amount of 1, so input past the range is limited, and NaN counts as no modulation.
    const Case cases[] = {{true, 0.5f, 6.0f},           {true, -0.5f, 1.0f / 6.0f},  {false, 0.5f, 17.0f},
                          {false, -0.5f, 1.0f / 17.0f}, {true, 1.0f, 32.0f},         {true, 0.0f, 1.0f},
                          {true, 7.0f, 32.0f},          {false, std::nanf(""), 1.0f}};
    for (const Case& c : cases) {
        const SyncLfo settings = makeSettings(c.sync, 0.5f);
        SyncLfoVoice voice;
        voice.startVoice(settings, false, false, 48000.0f, 120.0f, 0.0);
        voice.setRateModulation(c.m);
        EXPECT_FLOAT_EQ(voice.rateMultiplier, c.multiplier) << "sync " << c.sync << " m " << c.m;
    }
}

TEST(SyncLfoVoices, FadesRiseAndFallLinearlyOverTheirTimes) {
    struct Case {
        float fade;
        float startLevel;
        float seconds;
        float endLevel;
    };
    const Case cases[] = {{0.75f, 0.0f, 10.0f, 1.0f}, {0.25f, 1.0f, 2.5f, 0.0f}, {0.5f, 1.0f, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        const SyncLfo settings = makeSettings(false, 0.5f, SyncLfo::kSquare, SyncLfo::kFree, c.fade);
        SyncLfoVoice voice;
        // The low sample rate keeps the loops short: the 10 s fade-in takes 10,000 steps and the
        // 2.5 s fade-out 2,500.
        voice.startVoice(settings, false, false, 1000.0f, 120.0f, 0.0);
        EXPECT_FLOAT_EQ(voice.fade.level, c.startLevel) << c.fade;
        const int samples = static_cast<int>(c.seconds * 1000.0f);
        for (int i = 0; i < samples / 2; ++i)
            voice.next(0.0f, 120.0f);
        // Only a straight line passes the mean of both end levels at half time; an exponential
        // fade would miss 0.5 by far more than the tolerance.
        EXPECT_NEAR(voice.fade.level, 0.5f * (c.startLevel + c.endLevel), 2e-3f) << c.fade << " halfway";
        // Two samples more than the fade's length absorb rounding in the summed level. After them
        // the level must equal its end exactly, so the fade has to land on it and not merely come
        // close.
        for (int i = samples / 2; i < samples + 2; ++i)
            voice.next(0.0f, 120.0f);
        EXPECT_EQ(voice.fade.level, c.endLevel) << c.fade;
        EXPECT_FALSE(voice.fade.fading) << c.fade;
    }
    // With noFade a fading setting starts at full level.
    const SyncLfo fadeIn = makeSettings(false, 0.5f, SyncLfo::kSquare, SyncLfo::kFree, 0.75f);
    SyncLfoVoice voice;
    // The answer is the voice's first output, waveform times fade level: a square at phase 0 is
    // -1, and a fade-in starting from level 0 would have given 0.
    EXPECT_EQ(voice.startVoice(fadeIn, false, true, 1000.0f, 120.0f, 0.0), -1.0f);
    EXPECT_EQ(voice.fade.level, 1.0f);
}

TEST(SyncLfoVoices, StartPhaseFollowsTheMode) {
    SyncLfoVoice voice;
    // Beat-Sync, sync on, length 2 ("1/4", option 10), position 5 beats: half a cycle.
    const SyncLfo beat = makeSettings(true, optionValue(10, 23), SyncLfo::kRampUp, SyncLfo::kBeatSync);
    // 5 beats over a length of 2 are 2.5 cycles, and the fraction 0.5 puts the upward ramp at 2 *
    // 0.5 - 1 = 0. randomPhase is on here and must not disturb the Beat-Sync phase.
    EXPECT_FLOAT_EQ(voice.startVoice(beat, true, false, 48000.0f, 120.0f, 5.0), 0.0f);
    EXPECT_FLOAT_EQ(voice.phase, 0.5f);
    // Beat-Sync free at 1 Hz, 120 bpm, position 1.25 beats = 0.625 s: phase 0.625.
    const SyncLfo beatFree = makeSettings(false, 0.5f, SyncLfo::kRampUp, SyncLfo::kBeatSync);
    voice.startVoice(beatFree, false, false, 48000.0f, 120.0f, 1.25);
    EXPECT_FLOAT_EQ(voice.phase, 0.625f);
    // Without a usable tempo or position Beat-Sync starts at 0 and stays finite.
    for (float tempo : {0.0f, -60.0f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
        // Position 3 is usable by itself and would give phase 0.5 at 120 bpm, so the 0 expected
        // below comes from the tempo alone.
        voice.startVoice(beatFree, false, false, 48000.0f, tempo, 3.0);
        EXPECT_EQ(voice.phase, 0.0f) << tempo;
        for (int i = 0; i < 64; ++i)
            EXPECT_TRUE(std::isfinite(voice.next(0.0f, tempo))) << tempo;
    }
    voice.startVoice(beat, false, false, 48000.0f, 120.0f, std::nan(""));
    EXPECT_EQ(voice.phase, 0.0f);
    // Free with a random phase: somewhere in 0..1, and not always the same.
    const SyncLfo free = makeSettings(false, 0.5f);
    // No phase is negative, so -1 marks that nothing has been drawn yet. Afterwards this holds the
    // previous draw, and one differing neighbour among the eight is enough.
    float first = -1.0f;
    bool differs = false;
    for (int i = 0; i < 8; ++i) {
        voice.startVoice(free, true, false, 48000.0f, 120.0f, 0.0);
        EXPECT_GE(voice.phase, 0.0f);
        EXPECT_LT(voice.phase, 1.0f);
        differs = differs || (first >= 0.0f && voice.phase != first);
        first = voice.phase;
    }
    EXPECT_TRUE(differs);
    // Note mode ignores randomPhase.
    const SyncLfo note = makeSettings(false, 0.5f, SyncLfo::kRampUp, SyncLfo::kNote);
    // At 120 bpm, 7.5 beats are 3.75 s, so a start taken from the position would show up as phase
    // 0.75 instead of 0.
    voice.startVoice(note, true, false, 48000.0f, 120.0f, 7.5);
    EXPECT_EQ(voice.phase, 0.0f);
}

TEST(SyncLfoVoices, PhaseWrapsOncePastOne) {
    const SyncLfo settings = makeSettings(false, 0.5f); // 1 Hz
    SyncLfoVoice voice;
    voice.startVoice(settings, false, false, 1000.0f, 120.0f, 0.0);
    // Phase and multiplier are set by hand after the start. One step goes from 0.999 to 1.001, and
    // the wrap must keep the 0.001 left over, since resetting to 0 would shorten every cycle a
    // little.
    voice.phase = 0.999f;
    voice.rateMultiplier = 2.0f; // 0.002 a sample
    voice.next(0.0f, 120.0f);
    EXPECT_NEAR(voice.phase, 0.001f, 1e-6f);
}

TEST(SyncLfoVoices, WaveformsAtTheQuarterPhases) {
    struct Row {
        int waveform;
        float values[4];
    };
    // The sine goes down first, reaching -1 at a quarter, and the square is low in its first half
    // and already high at exactly 0.5.
    const Row rows[] = {
        {SyncLfo::kSine, {0.0f, -1.0f, 0.0f, 1.0f}},     {SyncLfo::kTriangle, {-1.0f, 0.0f, 1.0f, 0.0f}},
        {SyncLfo::kSquare, {-1.0f, -1.0f, 1.0f, 1.0f}},  {SyncLfo::kRampUp, {-1.0f, -0.5f, 0.0f, 0.5f}},
        {SyncLfo::kRampDown, {1.0f, 0.5f, 0.0f, -0.5f}}, {9, {0.0f, -1.0f, 0.0f, 1.0f}}}; // outside the list: the sine
    const float phases[4] = {0.0f, 0.25f, 0.5f, 0.75f};
    for (const Row& row : rows)
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(SyncLfo::waveformAt(row.waveform, phases[i]), row.values[i], 1e-5f)
                << "waveform " << row.waveform << " phase " << phases[i];
    // The sine's quintic peaks a hair above 1 (1.0005) and no further.
    for (int i = 0; i <= 1000; ++i)
        EXPECT_LE(std::fabs(SyncLfo::waveformAt(SyncLfo::kSine, i / 1000.0f)), 1.001f);
}

TEST(SyncLfoVoices, CopyVoiceTakesTheRunningStateAndRestartsOnlyTheFade) {
    SyncLfo settings = makeSettings(false, 0.5f, SyncLfo::kRampUp, SyncLfo::kFree, 0.5f);
    SyncLfoVoice running;
    running.startVoice(settings, false, false, 48000.0f, 120.0f, 0.0);
    running.setRateModulation(0.5f);
    for (int i = 0; i < 1000; ++i)
        running.next(0.0f, 120.0f);
    // copyVoice below is given only the running voice, yet it must follow this later change. The
    // voice therefore reads the settings object itself, which has to outlive it.
    settings.setParameter(SyncLfo::kFade, 0.75f);
    SyncLfoVoice taken;
    EXPECT_EQ(taken.copyVoice(running), 0.0f); // a fade-in starts from 0
    // With the multiplier at 17, 1,000 samples at 1 Hz bring the phase to about 0.354, so a copy
    // that restarted the cycle would not match.
    EXPECT_EQ(taken.phase, running.phase);
    EXPECT_EQ(taken.rateMultiplier, running.rateMultiplier);
    EXPECT_TRUE(taken.fade.fading);
    EXPECT_EQ(taken.fade.level, 0.0f);
    EXPECT_FALSE(taken.noFade);
}

TEST(SyncLfoSettings, ChangeCounterTypesAndTexts) {
    SyncLfo lfo;
    EXPECT_EQ(lfo.getChangeCounter(), 0);
    lfo.setParameter(99, 1.0f); // counts, changes nothing else
    EXPECT_EQ(lfo.getChangeCounter(), 1);
    char text[72];
    EXPECT_EQ(lfo.getParameterType(SyncLfo::kRate), &SyncLfo::rateType());
    // Turning sync on swaps the type behind the rate parameter from hertz to note lengths, so a
    // type pointer fetched earlier must be fetched again.
    lfo.setParameter(SyncLfo::kSync, 1.0f);
    ASSERT_NE(lfo.getParameterType(SyncLfo::kRate), nullptr);
    lfo.getParameterType(SyncLfo::kRate)->valueText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "1/64");
    // The fade has no type object, so callers must check the pointer for null before asking it for
    // a text.
    EXPECT_EQ(lfo.getParameterType(SyncLfo::kFade), nullptr);
    SyncLfo::waveformType().valueText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "Ramp Down");
    // One third is option 1 of the four modes.
    lfo.setParameter(SyncLfo::kMode, 1.0f / 3.0f);
    EXPECT_EQ(lfo.getSyncMode(), SyncLfo::kBeatSync);
}

} // namespace ZORV_TEST_FILE

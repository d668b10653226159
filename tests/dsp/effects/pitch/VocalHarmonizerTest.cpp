// The vocal harmonizer on its own stream: each voice solo measured with the pitch meter (the
// default scale intervals on a sung E, Chroma and Fixed notes), the scale decisions per sung
// class, the Note row re-read on a mode change, synced delays (and their bound at tempo 0 or
// NaN), pan gains, the dry path with every voice off and the chord name from MIDI.
#include "dsp/effects/pitch/VocalHarmonizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::PitchMeter;
using zorv::test::StereoSignal;

namespace {

using HarmonizerRig = zorv::test::LibraryEffectRig<VocalHarmonizer>;
using H = VocalHarmonizer;

struct RowEvents : xrObserver {
    std::vector<int64_t>* seen;
    explicit RowEvents(std::vector<int64_t>* into) : seen(into) {}
    void notify(xrDSP*, int event, int64_t index, const void*, int64_t, float) override {
        if (event == RowChanged)
            seen->push_back(index);
    }
};

// Only voice `solo` sounds (centre pan, no delay, no humanizing), without the dry voice.
void soloVoice(HarmonizerRig& rig, int solo) {
    rig.set(H::kTimeHumanize, 0.0f);
    rig.set(H::kTuneHumanize, 0.0f);
    rig.set(H::kLeadVol, 0.0f);
    rig.set(H::kHarmVol, 1.0f);
    for (int v = 0; v < kHarmonyVoices; ++v) {
        rig.set(H::kOn1 + v, v == solo ? 1.0f : 0.0f);
        rig.set(H::kPan1 + v, 0.5f);
        rig.set(H::kDelay1 + v, 0.0f);
    }
    rig.prepare();
}

double soloPitch(HarmonizerRig& rig, double sungHz) {
    const double rate = rig.rate();
    const auto half = static_cast<size_t>(rate / 2);
    const StereoSignal out = rig.run(StereoSignal::sine(3 * half, sungHz, 0.4f, rate));
    return zorv::test::pitchOf(out.left, out.frames() - half, half, rate);
}

double semitones(double hz, double from) {
    return 12.0 * std::log2(hz / from);
}

float voicedUntilSettled(VocalHarmonizer& effect, int voice, float hz) {
    float out = 0.0f;
    for (int i = 0; i < 400; ++i)
        out = effect.correctPitch(voice, true, hz, 5.0f);
    return out;
}

constexpr double kSungE = 164.8138; // E3

} // namespace

TEST(VocalHarmonizerEffect, DefaultVoicesOnASungEAreAMinorThirdUpAndAFourthDown) {
    struct Case {
        int voice;
        double semis;
    };
    for (const Case c : {Case{0, 3.0}, Case{1, 3.0}, Case{2, -5.0}, Case{3, -5.0}}) {
        SCOPED_TRACE(c.voice);
        HarmonizerRig rig;
        soloVoice(rig, c.voice);
        EXPECT_NEAR(c.semis, semitones(soloPitch(rig, kSungE), kSungE), 0.05);
    }
}

TEST(VocalHarmonizerEffect, ChromaAndFixedNotesSoundTheirPitch) {
    HarmonizerRig rig;
    soloVoice(rig, 0);
    rig.set(H::kMode1, 0.5f);          // Chroma
    rig.set(H::kNote1, 17.0f / 48.0f); // "+7"
    EXPECT_EQ(7, rig.effect.interval(0));
    EXPECT_NEAR(7.0, semitones(soloPitch(rig, 200.0), 200.0), 0.05);

    // The voices' grains are whole multiples of four samples long; the fixed note follows the
    // sung period to a fraction of a sample all the same, whatever is sung, at either rate.
    for (const float rate : {44100.0f, 48000.0f}) {
        HarmonizerRig fixed(rate, 128);
        soloVoice(fixed, 0);
        fixed.set(H::kMode1, 1.0f);          // Fixed
        fixed.set(H::kNote1, 23.0f / 62.0f); // "A4"
        for (const double sung : {150.0, 220.0, 330.0}) {
            fixed.prepare();
            EXPECT_NEAR(0.0, PitchMeter::cents(soloPitch(fixed, sung), 440.0), 5.0) << rate << " sung " << sung;
        }
    }
}

TEST(VocalHarmonizerEffect, ScaleIntervalsGrowBySemitoneWhenTheSmallerLeavesTheKey) {
    struct Case {
        const char* sung;
        int semitonesAboveA;
        float interval;
    };
    // Key E minor, "3rd+": F# → A (in the scale) stays 3; G → A# (outside) becomes 4.
    for (const Case c : {Case{"E", 7, 3.0f}, Case{"F#", 9, 3.0f}, Case{"G", 10, 4.0f}}) {
        SCOPED_TRACE(c.sung);
        HarmonizerRig rig;
        const float hz = 220.0f * std::pow(2.0f, static_cast<float>(c.semitonesAboveA) / 12.0f);
        const float out = voicedUntilSettled(rig.effect, 0, hz);
        EXPECT_NEAR(c.interval, rig.effect.currentInterval(0), 1e-3f);
        EXPECT_NEAR(static_cast<double>(c.interval), semitones(out, hz), 1e-3);
    }
}

TEST(VocalHarmonizerEffect, SwitchingToFixedReReadsTheStoredNoteAsANoteName) {
    HarmonizerRig rig;
    std::vector<int64_t> events;
    rig.effect.setObserver(new RowEvents(&events));
    EXPECT_TRUE(rig.effect.isDependentParameter(H::kNote1));
    EXPECT_FALSE(rig.effect.isDependentParameter(H::kVol1));
    char text[72];
    rig.effect.getParameterInfo(H::kNote1)->type->valueText(text, sizeof text, 0.36f);
    EXPECT_STREQ("3rd+", text);
    rig.set(H::kMode1, 1.0f);
    EXPECT_EQ(std::vector<int64_t>{H::kNote1}, events);
    EXPECT_EQ(0.36f, rig.effect.getParameter(H::kNote1));
    rig.effect.getParameterInfo(H::kNote1)->type->valueText(text, sizeof text, 0.36f);
    EXPECT_STREQ("A#4", text);
    EXPECT_EQ(59 - 22, rig.effect.interval(0));
    rig.effect.getParameterInfo(H::kNote1 + 1)->type->valueText(text, sizeof text, 0.36f);
    EXPECT_STREQ("3rd+", text);
}

TEST(VocalHarmonizerEffect, SyncedDelaysFollowTheTempoAndAreHalvedToFit) {
    HarmonizerRig rig(44100.0f, 128, 120.0);
    rig.set(H::kDelay1, 13.0f / 20.0f); // "1/4"
    EXPECT_FLOAT_EQ(22050.0f, rig.effect.delaySamples(0));
    rig.set(H::kDelay1, 1.0f); // "4/4"
    rig.setTempo(30.0);        // 352,800 samples, halved twice
    EXPECT_FLOAT_EQ(88200.0f, rig.effect.delaySamples(0));
    rig.set(H::kSync, 0.0f);
    rig.set(H::kDelay1, 0.5f); // 250 ms
    EXPECT_NEAR(11025.0f, rig.effect.delaySamples(0), 1.0f);
}

TEST(VocalHarmonizerEffect, DelayTimesOfABrokenTempoAreBoundedAndNeverLoop) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(0.0f, harmonyDelaySamples(1.0, true, nan, 44100.0f, 3.0f));
    EXPECT_EQ(0.0f, harmonyDelaySamples(1.0, true, inf, 44100.0f, 3.0f));
    EXPECT_EQ(0.0f, harmonyDelaySamples(1.0, true, -5000.0, 44100.0f, 3.0f));
    EXPECT_LE(harmonyDelaySamples(4.0, true, 1e300, 44100.0f, 3.0f), 132300.0f);
    EXPECT_EQ(0.0f, harmonyDelaySamples(4.0, true, 0.0, 44100.0f, 3.0f));
}

TEST(VocalHarmonizerEffect, PanGainsAndTheDryPathWithEveryVoiceOff) {
    HarmonizerRig rig;
    rig.set(H::kPan1, 0.25f);
    EXPECT_FLOAT_EQ(1.0f, rig.effect.leftGain(0));
    EXPECT_FLOAT_EQ(0.5f, rig.effect.rightGain(0));
    rig.set(H::kPan1, 0.75f);
    EXPECT_FLOAT_EQ(0.5f, rig.effect.leftGain(0));
    EXPECT_FLOAT_EQ(1.0f, rig.effect.rightGain(0));
    for (int v = 0; v < kHarmonyVoices; ++v)
        rig.set(H::kOn1 + v, 0.0f);
    rig.set(H::kLeadVol, 1.0f);
    rig.prepare();
    StereoSignal in = StereoSignal::noise(20000, 0.5f);
    const StereoSignal out = rig.run(in, 100, 3);
    EXPECT_EQ(in.left, out.left);
    EXPECT_EQ(in.right, out.right);
}

TEST(VocalHarmonizerEffect, MidiNotesNameTheChord) {
    HarmonizerRig rig;
    int64_t size = 0;
    const auto* text = static_cast<const char*>(rig.effect.getProperty(H::kChordProperty, size));
    EXPECT_EQ(16, size);
    EXPECT_STREQ("", text);
    for (const unsigned char note : {60, 64, 67}) {
        const unsigned char on[20] = {0x90, note, 100};
        EXPECT_TRUE(rig.effect.processEvent(on));
    }
    EXPECT_STREQ("C-Maj", static_cast<const char*>(rig.effect.getProperty(H::kChordProperty, size)));
    const unsigned char allOff[20] = {0xB0, 123, 0};
    rig.effect.processEvent(allOff);
    EXPECT_EQ(0, rig.effect.chords().size());
    EXPECT_STREQ("C-Maj", static_cast<const char*>(rig.effect.getProperty(H::kChordProperty, size)));
}

// The patch's forms (0x10 note-on, 0x20 note-off, 0x40 controller) reach the chord recogniser as
// the MIDI ones do: each note-off form lets its note go, each all-notes controller every note.
TEST(VocalHarmonizerEffect, EveryNoteOffFormReleasesItsNote) {
    for (const unsigned char off : {0x20, 0x80, 0x90}) {
        HarmonizerRig rig;
        for (const unsigned char note : {60, 64, 67}) {
            const unsigned char on[20] = {0x10, note, 100};
            EXPECT_TRUE(rig.effect.processEvent(on));
        }
        ASSERT_EQ(3, rig.effect.chords().size());
        const unsigned char release[20] = {off, 64, 0};
        rig.effect.processEvent(release);
        EXPECT_EQ(2, rig.effect.chords().size()) << static_cast<int>(off);
    }
    for (const unsigned char controller : {120, 123}) {
        HarmonizerRig rig;
        const unsigned char on[20] = {0x10, 60, 100};
        rig.effect.processEvent(on);
        const unsigned char allOff[20] = {0x40, controller, 0};
        rig.effect.processEvent(allOff);
        EXPECT_EQ(0, rig.effect.chords().size()) << static_cast<int>(controller);
    }
}

} // namespace ZORV_TEST_FILE

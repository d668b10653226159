// ModernAnalogV2's note and controller events: mono legato and retrigger, poly re-strike,
// "Smart" unison sharing, the sustain pedal, all sound / notes off, release velocity, legato
// glide beyond the glide maximum, and the voice count and kill properties.
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"

#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::ModernAnalog;
using Rig = zorv::test::InstrumentRig<ModernAnalogV2>;
namespace R = ModernAnalogRows;

// Choice `index` of a `count`-way switch as the 0..1 value setParameter takes, both ends included:
// option(1, 3) is 0.5 and option(2, 3) is 1. `count` must be at least 2, or the division is by
// zero.
float option(int index, int count) {
    return static_cast<float>(index) / static_cast<float>(count - 1);
}
// ln 2 / 12: pitches are natural logarithms of the frequency ratio, so semitones add up. Seven of
// them make 0.4043, a ratio of about 1.498.
constexpr float kSemitone = 0.057762265f;

// Renders one block and discards it, so that mode changes have taken effect, and voices they drop
// are gone, before a test plays the notes it watches.
void settle(Rig& rig) {
    rig.render(32, 32);
    rig.clear();
}

// Counts the voices a key or the pedal still holds. A released voice (state 1) stays in the list
// while it fades, so this can be lower than getNumVoices().
int sounding(const ModernAnalogV2& synth) {
    int n = 0;
    for (const Q6Voice* v = synth.getVoices(); v != nullptr; v = v->nextInUser)
        n += v->state >= 2 ? 1 : 0;
    return n;
}

// Asks through the property interface, not the voice list. The answer is an untyped pointer, so
// its four bytes are copied out; it must not be null.
int32_t voiceCount(ModernAnalogV2& synth) {
    int64_t size = 0;
    const void* answer = synth.getProperty(fourCharCode("crVc"), size);
    int32_t n = -1;
    std::memcpy(&n, answer, 4);
    return n;
}

TEST(ModernAnalogNotes, MonoLegatoGlidesThereAndBackRetriggerRestarts) {
    Rig rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    synth.setParameter(R::kPolyMode, option(0, 3));  // "Mono"
    synth.setParameter(R::kGlideMode, option(1, 4)); // "Legato"
    settle(rig);
    rig.noteOn(60);
    Q6Voice* voice = synth.getVoices();
    // The serial must still be the same after the second note: the voice was carried over, not
    // restarted in the same place.
    const int32_t serial = synth.voiceState(voice)->serial;
    rig.noteOn(67);
    EXPECT_EQ(synth.getNumVoices(), 1);
    EXPECT_EQ(synth.getVoices(), voice);
    EXPECT_EQ(voice->note, 67);
    // Pitch offsets count from note 60, so note 67 aims at 7 semitones and the fall back to note
    // 60 at 0.
    EXPECT_FLOAT_EQ(synth.voiceState(voice)->pitchTarget[0], 7 * kSemitone);
    EXPECT_FLOAT_EQ(synth.voiceState(voice)->pitchStart[0], 0.0f); // glides, no jump
    EXPECT_EQ(synth.voiceState(voice)->serial, serial);
    rig.noteOff(67);
    EXPECT_EQ(voice->note, 60);
    EXPECT_EQ(voice->state, 4);
    EXPECT_FLOAT_EQ(synth.voiceState(voice)->pitchTarget[0], 0.0f);

    synth.setParameter(R::kPolyMode, option(1, 3)); // "Mono (Retr)"
    settle(rig);
    rig.noteOn(60);
    Q6Voice* first = synth.getVoices();
    rig.noteOn(67);
    // The newest voice heads the list. No block is rendered between these events, so the voices
    // are examined just as the events left them.
    EXPECT_NE(synth.getVoices(), first); // a new voice; the first released fast
    EXPECT_EQ(first->state, 1);
    EXPECT_EQ(sounding(synth), 1);
    Q6Voice* second = synth.getVoices();
    rig.noteOff(67);
    EXPECT_EQ(synth.getVoices()->note, 60); // a new voice on the held note
    EXPECT_NE(synth.getVoices(), second);
    EXPECT_EQ(second->state, 1);
}

TEST(ModernAnalogNotes, PolyReStrikeReleasesTheOldVoiceFast) {
    Rig rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    rig.noteOn(60);
    Q6Voice* old = synth.getVoices();
    rig.noteOn(60);
    // Both voices count here, the fading one included.
    EXPECT_EQ(synth.getNumVoices(), 2);
    EXPECT_EQ(old->state, 1);
    EXPECT_EQ(synth.voiceState(old)->env[1].stage(), 5); // the quick release
    EXPECT_EQ(synth.getVoices()->state, 4);
}

TEST(ModernAnalogNotes, SmartUnisonSharesTheVoiceLimit) {
    Rig rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    synth.setParameter(R::kUnison, 1.0f);
    synth.setParameter(R::kUnisonVoices, 1.0f); // "Smart"
    synth.setParameter(R::kPolyphonie, 1.0f);   // 10 voices
    settle(rig);
    rig.noteOn(60);
    // A lone note takes the whole limit; a second one halves it, 10 / 2 = 5 voices each.
    EXPECT_EQ(sounding(synth), 10);
    rig.noteOn(64);
    EXPECT_EQ(sounding(synth), 10); // 5 stolen, 5 started
    int onSecond = 0;
    for (const Q6Voice* v = synth.getVoices(); v != nullptr; v = v->nextInUser)
        onSecond += v->note == 64 && v->state >= 2 ? 1 : 0;
    EXPECT_EQ(onSecond, 5);

    // 1/8 = 0.125 on the nine-step switch.
    synth.setParameter(R::kPolyphonie, option(1, 9)); // 3 voices
    settle(rig);
    rig.noteOn(60);
    EXPECT_EQ(sounding(synth), 3);
    rig.noteOn(64);
    EXPECT_EQ(sounding(synth), 3);
    // Covers fading voices too: with a limit of 3 the second note starts nothing, and none of the
    // earlier voices on note 64 survived the settling block.
    for (const Q6Voice* v = synth.getVoices(); v != nullptr; v = v->nextInUser)
        EXPECT_EQ(v->note, 60);
}

TEST(ModernAnalogNotes, SustainPedalHoldsAndReleases) {
    Rig rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    rig.controller(64, 76); // 0.6
    rig.noteOn(60);
    rig.noteOff(60);
    Q6Voice* voice = synth.getVoices();
    // State 2 is a voice whose key is up but which the pedal holds; with the key down it would be
    // 4.
    EXPECT_EQ(voice->state, 2);
    rig.controller(64, 89); // 0.7: only the value changes
    EXPECT_EQ(voice->state, 2);
    EXPECT_NEAR(synth.getSustainValue(), 89.0f / 127.0f, 1e-6f);
    // 50/127 is about 0.39, low enough to count as pedal up, while 76/127 (0.6) counted as down.
    rig.controller(64, 50);
    EXPECT_EQ(voice->state, 1);
    // Note-off velocities give 0..1, so a negative value tells a release that had none.
    EXPECT_LT(synth.voiceState(voice)->releaseVelocity, 0.0f); // marked
}

TEST(ModernAnalogNotes, AllSoundOffIsFastAllNotesOffNormalBothPastThePedal) {
    for (int controller : {120, 123}) {
        Rig rig(48000.0f);
        ModernAnalogV2& synth = *rig.instrument;
        // With the pedal down a plain note-off would leave the voice in state 2; state 1 below
        // shows that both controllers override it.
        rig.controller(64, 127);
        rig.noteOn(60);
        rig.controller(controller, 0);
        Q6Voice* voice = synth.getVoices();
        EXPECT_EQ(voice->state, 1) << controller;
        EXPECT_EQ(synth.voiceState(voice)->env[1].stage(), controller == 120 ? 5 : 4) << controller;
    }
}

TEST(ModernAnalogNotes, ReleaseVelocity) {
    struct Case {
        int velocity;
        float expected;
    };
    // The values fit (v - 1) / 126 with velocity 0 kept at 0: 64 gives 63/126 = 0.5, where v / 127
    // would give 0.504.
    for (const Case& c : {Case{64, 0.5f}, Case{0, 0.0f}, Case{127, 1.0f}}) {
        Rig rig(48000.0f);
        rig.noteOn(60);
        rig.noteOff(60, c.velocity);
        EXPECT_FLOAT_EQ(rig.instrument->voiceState(rig.instrument->getVoices())->releaseVelocity, c.expected);
    }
    // A MIDI note-on with velocity 0 releases with the mark.
    Rig rig(48000.0f);
    rig.noteOn(60);
    rig.noteOn(60, 0, 0x90);
    EXPECT_FLOAT_EQ(rig.instrument->voiceState(rig.instrument->getVoices())->releaseVelocity, -2.0f / 126.0f);
}

TEST(ModernAnalogNotes, LegatoBeyondTheGlideMaximumJumpsTheRest) {
    Rig rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    synth.setParameter(R::kPolyMode, option(0, 3));
    synth.setParameter(R::kGlideMode, option(3, 4));  // "On"
    synth.setParameter(R::kGlideMax, option(11, 14)); // 12 semitones
    settle(rig);
    rig.noteOn(48);
    rig.noteOn(67); // 19 semitones
    const ModernAnalogV2Voice& v = *synth.voiceState(synth.getVoices());
    // The glide covers only the last 12 of the 19 semitones: it starts at 48 + 7 = 55, which is -5
    // from note 60, and ends at +7.
    EXPECT_NEAR(v.pitchStart[0], (48 - 60 + 7) * kSemitone, 1e-6f);
    EXPECT_NEAR(v.pitchTarget[0], (67 - 60) * kSemitone, 1e-6f);
}

TEST(ModernAnalogNotes, VoiceCountAndKill) {
    Rig rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    // No voice: nothing happens.
    synth.setProperty(fourCharCode("klVc"), nullptr, 0);
    EXPECT_EQ(synth.getTailRingIndex(), 0);
    rig.noteOn(60);
    rig.noteOn(64);
    rig.noteOn(67);
    EXPECT_EQ(voiceCount(synth), 3);
    rig.render(512);
    // Each kill takes exactly one voice and moves the ring on by one place. The count drops at
    // once, with no block rendered in between.
    for (int k = 1; k <= 3; ++k) {
        synth.setProperty(fourCharCode("klVc"), nullptr, 0);
        EXPECT_EQ(voiceCount(synth), 3 - k);
        EXPECT_EQ(synth.getTailRingIndex(), k);
    }
    EXPECT_FALSE(synth.getTail(10).silent);
    rig.noteOn(60);
    synth.setProperty(fourCharCode("klVc"), nullptr, 0);
    // The fourth kill goes from 3 back to 0, so the ring has four places.
    EXPECT_EQ(synth.getTailRingIndex(), 0); // wraps after 3
}

// Stopping a voice this instrument does not hold reads its outputs and leaves it sounding.
TEST(ModernAnalogNotes, StoppingAForeignVoiceLeavesItAlone) {
    Rig own(48000.0f);
    Rig other(48000.0f);
    other.noteOn(60);
    other.render(256);
    Q6Voice* foreign = other.instrument->getVoices();
    ASSERT_NE(foreign, nullptr);
    const int state = foreign->state;
    // Starts at 1 so that a call which wrote nothing would show up in the comparison with the
    // voice's last output.
    float pair[2] = {1.0f, 1.0f};
    own.instrument->stopVoiceWithTail(foreign, pair);
    EXPECT_EQ(pair[0], foreign->getLastOutputLeft());
    EXPECT_EQ(foreign->state, state);
    EXPECT_EQ(voiceCount(*other.instrument), 1);
}

TEST(ModernAnalogNotes, UnhandledKindsAndPerNoteData) {
    Rig rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    EXPECT_FALSE(rig.send(zorv::test::EventRecordBuilder::note(0x70, 60, 1)));
    EXPECT_FALSE(rig.send(zorv::test::EventRecordBuilder::note(0x05, 60, 1)));
    rig.noteOn(60);
    // Per-note bend: B × range up.
    auto bend = zorv::test::EventRecordBuilder::note(0xC0, 60, 0, 0, 0, 0.0f, 0.5f);
    bend.noteBendUp = 12;
    EXPECT_TRUE(synth.processEvent(&bend)); // the whole 24-byte record
    // 0.5 of a 12-semitone range is 6 semitones.
    EXPECT_NEAR(synth.voiceState(synth.getVoices())->voiceBend, 6.0f * kSemitone, 1e-6f);
    auto pressure = zorv::test::EventRecordBuilder::note(0xF0, 0, 60);
    // The pressure travels in the record's bend amount and must reach the voice unscaled.
    pressure.setBendAmount(0.25f);
    EXPECT_TRUE(rig.send(pressure));
    EXPECT_TRUE(synth.voiceState(synth.getVoices())->pressureReceived);
    EXPECT_FLOAT_EQ(synth.voiceState(synth.getVoices())->mpePressure, 0.25f);
}

} // namespace ZORV_TEST_FILE

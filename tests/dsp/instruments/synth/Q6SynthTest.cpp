// The classic synth base and its voice engine, driven through SuperAnalog (the base is abstract).
#include "dsp/instruments/synth/Q6Synth.h"

#include "dsp/parts/mod/EnvelopeTime.h"
#include "dsp/registry/PatchHost.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6PatchSettings.h"
#include "dsp/instruments/synth/Q6SynthVoice.h"
#include "dsp/instruments/synth/SuperAnalog.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::EventRecordBuilder;
// The classic synths' voices (engine, oscillator or sample voice, filters) need about 2 KB.
constexpr size_t kClassicVoiceBytes = 3072;
// Fixes the voice size for the tests below, since these voices need a larger payload than the
// constructor's callers should have to state; the observer is switched on so that voices can
// start.
struct Rig : zorv::test::InstrumentRig<SuperAnalog> {
    explicit Rig(float rate = 44100.0f) : InstrumentRig(rate, true, kClassicVoiceBytes) {}
};

// SuperAnalog puts three rows of its own before those of the base. common() turns an offset in the
// base's table into the instrument's row, so common(22) is row 25.
constexpr int kOwn = 3;
int common(int offset) {
    return kOwn + offset;
}

// Follows the instrument's linked list from its head. A new voice is put at the head, as the key
// polyphony test relies on, so the result runs from the newest voice to older ones.
std::vector<Q6Voice*> synthVoices(const Rig& rig) {
    std::vector<Q6Voice*> out;
    for (Q6Voice* v = rig.instrument->getVoices(); v != nullptr; v = v->nextInUser)
        out.push_back(v);
    return out;
}
// Returns the first match, so with the same note sounding twice the newer voice wins. The result
// is null when no voice has the note, and callers that go on to engineOf need the voice to exist.
Q6Voice* voiceOnNote(const Rig& rig, int note) {
    for (Q6Voice* v : synthVoices(rig))
        if (v->note == note)
            return v;
    return nullptr;
}
// Views the voice's payload as the synth engine stored there. The pointer is not checked, and the
// reference is good only while the voice lives.
Q6SynthVoice& engineOf(Q6Voice* v) {
    return *reinterpret_cast<Q6SynthVoice*>(v->payload());
}
// Reports 4 for a key that is down, 3 for a voice held by sostenuto, 2 for one held by sustain, 1
// for a released voice, 0 for a killed one and -1 when no voice has the note.
int stateOf(const Rig& rig, int note) {
    Q6Voice* v = voiceOnNote(rig, note);
    return v != nullptr ? v->state : -1;
}

// Samples rows from the start, middle and end of the table, so a row inserted or lost anywhere
// shifts a later id and is caught. A null name or description in a row means that the entry must
// have none, not that it goes unchecked.
TEST(ClassicSynthBase, TableCountsIdsNamesAndDescriptions) {
    Rig rig;
    EXPECT_EQ(189, rig.instrument->getCount(0));
    EXPECT_EQ(196, rig.instrument->getCount(1));
    struct Row {
        int index;
        const char* id;
        const char* name;
        const char* description;
    };
    const Row rows[] = {
        {0, "Detune", "Detune", "Oscillator detune"},
        {2, "Sub", "Sub", "Sub-oscillator mix"},
        {common(0), "MidiMute", "MIDI Mute", "Part receives MIDI events"},
        {common(11), "Legato", "Legato", "Don't retrigger voice when playing mono legato"},
        {common(19), "Delay", "Delay", "Delay before voice starts playing"},
        {common(22), "Cents", "Fine Tune", nullptr},
        {common(37), "FiltAttack", "Filt Env Attack", nullptr},
        {common(48), "FiltSustain", "Filt Env Sustain Level", nullptr},
        {common(55), "FiltVelSens", "Filt Env Vel Sens", nullptr},
        {common(57), "FiltSync", "Filt Env Sync", "Sync filter envelope times to tempo"},
        {common(62), "AmpAttackVel", "Attack Vel", nullptr},
        {common(78), "AmpEnvKeytrack", "Amp Env Keytrack", nullptr},
        {common(81), "AmpSync", "Amp Env Tempo Sync", "Sync amp envelope times to tempo"},
        {common(83), "Overlap", "Voice Mute Fadeout", "Fade-out time when a voice is stolen or muted"},
        {common(89), "Mod3Rate", "LFO3 Rate", nullptr},
        {common(106), "ModSource1", "Source 1", nullptr},
        {common(185), "ModDepth16", "Depth 16", nullptr},
        {common(191), "AmpEnvName", nullptr, nullptr},
        {195, "PrivateParameterPlaceholder", nullptr, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        const xrParameterEntry* e = rig.instrument->getParameterInfo(r.index);
        // Stops the test here on a missing entry, because the lines below read through the
        // pointer.
        ASSERT_NE(nullptr, e);
        EXPECT_STREQ(r.id, e->id);
        if (r.name == nullptr) {
            EXPECT_EQ(nullptr, e->name);
        } else {
            EXPECT_STREQ(r.name, e->name);
        }
        if (r.description == nullptr) {
            EXPECT_EQ(nullptr, e->description);
        } else {
            EXPECT_STREQ(r.description, e->description);
        }
    }
    // A new instrument must show its default values before anything is set.
    EXPECT_FLOAT_EQ(0.158f, rig.instrument->getParameter(common(74)));
    EXPECT_FLOAT_EQ(0.25f, rig.instrument->getParameter(common(50)));
    EXPECT_FLOAT_EQ(0.475f, rig.instrument->getParameter(common(31)));
}

// Looks the entry up on every call, because the type behind a row can change with other
// parameters, and formats the value currently stored there.
std::string synthText(const Rig& rig, int index) {
    const xrParameterEntry* e = rig.instrument->getParameterInfo(index);
    char buffer[64] = {};
    e->type->valueWithUnit(buffer, sizeof buffer, rig.instrument->getParameter(index));
    std::string text = buffer;
    while (!text.empty() && text.back() == ' ') // a unitless type leaves the separating blank
        text.pop_back();
    return text;
}

// Some rows get their type from the state of another row: the sync switches replace the time
// types, and a neighbouring row decides how a curve is shown. Types are compared by pointer, so
// the test sees the swap itself and not just a changed text.
TEST(ClassicSynthBase, InfoSwapsTimeAndCurveTypes) {
    Rig rig;
    SuperAnalog& s = *rig.instrument;
    const xrParameterType* plainDelay = s.getParameterInfo(common(19))->type;
    s.setParameter(common(18), 1.0f);
    EXPECT_NE(plainDelay, s.getParameterInfo(common(19))->type);
    const xrParameterType* plainAttack = s.getParameterInfo(common(61))->type;
    s.setParameter(common(81), 1.0f);
    EXPECT_NE(plainAttack, s.getParameterInfo(common(61))->type);
    // The filter attack shares the plain time type with the amp attack, and it must keep it, since
    // only the amp envelope's sync was switched on.
    EXPECT_EQ(plainAttack, s.getParameterInfo(common(37))->type); // FiltSync still off
    // Curves: unsigned when the following row is above AmpEnvKeytrack (0.5), else signed.
    s.setParameter(common(40), 1.0f);
    const std::string unsignedText = synthText(rig, common(39));
    s.setParameter(common(40), 0.0f);
    // The same stored value is now read on the signed scale: 0.25 * 2 - 1 = -0.5, shown as -50 %.
    // On the unsigned scale above, no sign may appear.
    const std::string signedText = synthText(rig, common(39));
    EXPECT_EQ(std::string::npos, unsignedText.find('+'));
    EXPECT_EQ(std::string::npos, unsignedText.find('-'));
    EXPECT_EQ("-50 %", signedText); // default attack curve 0.25 on the signed scale
    // The source row takes its type from the modulation matrix, so both must give the same
    // pointer.
    EXPECT_EQ(s.getMatrix().getParameterType(0), s.getParameterInfo(common(106))->type);
}

TEST(ClassicSynthBase, ValueTexts) {
    Rig rig;
    struct TextCase {
        int offset;
        float value;
        const char* text;
    };
    // Offsets are those of the base's table and values are normalised. One rig serves the whole
    // list, so settings pile up from case to case; the amp sync switch at offset 81 is left out,
    // which keeps the attack text in seconds.
    const TextCase cases[] = {
        {10, 1.0f, "Highest"},  {12, 0.25f, "1"},          {13, 0.0f, "Any"},    {20, 0.5f, "0 oct"},
        {21, 1.0f, "+12 semi"}, {25, 1.0f, "On"},          {27, 0.0f, "OFF"},    {28, 1.0f, "40000 Hz"},
        {58, 0.5f, "0.0 dB"},   {59, 0.0f, "L 100"},       {61, 0.5f, "1.00 s"}, {83, 1.0f, "1.000 s"},
        {80, 0.6f, "Squared"},  {1, 60.0f / 127.0f, "C3"}, {90, 0.25f, "1st"},    {91, 1.0f, "10.0 s"},
        {102, 0.25f, "0.50 s"},
    };
    for (const TextCase& c : cases) {
        rig.instrument->setParameter(common(c.offset), c.value);
        EXPECT_EQ(c.text, synthText(rig, common(c.offset))) << c.offset;
    }
}

// A sequence of events, then the expected state of each listed note (−1: no voice).
struct SynthEventCase {
    const char* name;
    // Events are sent in this order with nothing rendered between them.
    std::vector<std::vector<int>> events; // {status, data1, data2}
    std::vector<std::pair<int, int>> states;
};

TEST(ClassicSynthBase, EventSequencesGiveVoiceStates) {
    // No block is rendered, so killed and released voices are still in the list with their state.
    // In the sostenuto case keys 60 and 64 are down when the pedal goes down and are held at 3,
    // while 67 comes later and is released as usual. Off velocity 128 kills a voice, but under the
    // sustain pedal it ends in state 2 like an ordinary note-off.
    const std::vector<SynthEventCase> cases = {
        {"key down", {{0x90, 60, 100}}, {{60, 4}}},
        {"0x90 velocity 0 releases", {{0x90, 60, 100}, {0x90, 60, 0}}, {{60, 1}}},
        {"0x80 releases", {{0x90, 60, 100}, {0x80, 60, 64}}, {{60, 1}}},
        {"patch kinds: 0x10 on, 0x20 off", {{0x10, 60, 100}, {0x20, 60, 0}}, {{60, 1}}},
        {"kill", {{0x90, 60, 100}, {0x80, 60, 128}}, {{60, 0}}},
        {"a kill under the sustain pedal is held", {{0xB0, 64, 127}, {0x90, 60, 100}, {0x80, 60, 128}}, {{60, 2}}},
        {"sustain holds", {{0xB0, 64, 127}, {0x90, 60, 100}, {0x80, 60, 0}}, {{60, 2}}},
        {"sustain lifted", {{0xB0, 64, 127}, {0x90, 60, 100}, {0x80, 60, 0}, {0xB0, 64, 0}}, {{60, 1}}},
        {"patch controller kind", {{0x40, 64, 127}, {0x90, 60, 100}, {0x80, 60, 0}}, {{60, 2}}},
        {"sostenuto",
         {{0x90, 60, 100},
          {0x90, 64, 100},
          {0xB0, 66, 127},
          {0x80, 60, 0},
          {0x80, 64, 0},
          {0x90, 67, 100},
          {0x80, 67, 0}},
         {{60, 3}, {64, 3}, {67, 1}}},
        {"sostenuto lifted", {{0x90, 60, 100}, {0xB0, 66, 127}, {0x80, 60, 0}, {0xB0, 66, 0}}, {{60, 1}}},
        {"120 all sound off", {{0x90, 60, 100}, {0xB0, 120, 0}}, {{60, 0}}},
        {"123 all notes off", {{0x90, 60, 100}, {0xB0, 123, 0}}, {{60, 1}}},
        {"121 lifts both pedals",
         {{0xB0, 64, 127}, {0xB0, 66, 127}, {0x90, 60, 100}, {0x80, 60, 0}, {0xB0, 121, 0}},
         {{60, 1}}},
    };
    for (const SynthEventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so pedals and voices left by one sequence cannot change the
        // next.
        Rig rig;
        for (const auto& e : c.events)
            rig.send(EventRecordBuilder::note(e[0], e[1], e[2]));
        for (const auto& [note, state] : c.states)
            EXPECT_EQ(state, stateOf(rig, note)) << "note " << note;
    }
}

TEST(ClassicSynthBase, OffVelocities) {
    Rig rig;
    rig.noteOn(60, 100, 0x90);
    rig.send(EventRecordBuilder::note(0x90, 60, 0));
    // Off velocity is (v - 1) / 126, so 64 gives 63 / 126 = 0.5. A note-on with velocity 0 carries
    // no off velocity and is stored as if v were -1, giving -2 / 126.
    EXPECT_FLOAT_EQ(-2.0f / 126.0f, engineOf(voiceOnNote(rig, 60)).offVelocity);
    Rig other;
    other.noteOn(62, 100, 0x90);
    other.noteOff(62, 64);
    EXPECT_FLOAT_EQ(63.0f / 126.0f, engineOf(voiceOnNote(other, 62)).offVelocity);
}

// With mono and legato on, the second key moves the running voice and its release moves it back,
// without a new voice or a new attack.
TEST(ClassicSynthBase, MonoLegatoRepitchesAndReturns) {
    Rig rig;
    rig.instrument->setParameter(common(9), 1.0f);
    rig.instrument->setParameter(common(11), 1.0f);
    rig.noteOn(60, 100, 0x90);
    Q6Voice* first = rig.instrument->getVoices();
    ASSERT_NE(nullptr, first);
    rig.render(256);
    rig.noteOn(67, 100, 0x90);
    EXPECT_EQ(first, rig.instrument->getVoices());
    EXPECT_EQ(nullptr, first->nextInUser);
    EXPECT_EQ(67, first->note);
    // The voice keeps 60 as its reference and reaches 67 through the glide, so the target is the
    // distance of 7 semitones scaled by key tracking.
    EXPECT_NEAR(7.0f * Q6Synth::kSemitoneLog * rig.instrument->getKeytrack(), engineOf(first).glideTarget, 1e-6f);
    // Taken before the key goes up, so that a restarted envelope would show as a different stage.
    const int stageBefore = engineOf(first).ampEnv.stage();
    rig.noteOff(67);
    EXPECT_EQ(first, rig.instrument->getVoices());
    EXPECT_EQ(60, first->note);
    EXPECT_EQ(4, first->state);
    EXPECT_EQ(stageBefore, engineOf(first).ampEnv.stage()); // no new attack
}

// With one voice allowed per key, repeating the key kills the older voice at once, and the new one
// heads the list in state 4.
TEST(ClassicSynthBase, KeyPolyOneEndsTheEarlierVoice) {
    Rig rig;
    rig.instrument->setParameter(common(12), 0.25f); // "1"
    rig.noteOn(60, 100, 0x90);
    Q6Voice* earlier = rig.instrument->getVoices();
    rig.noteOn(60, 100, 0x90);
    EXPECT_EQ(0, earlier->state);
    EXPECT_EQ(4, rig.instrument->getVoices()->state);
}

// Bends reach the base as the library's kind, with their ranges; a MIDI bend is refused.
TEST(ClassicSynthBase, MidiBendIsRefused) {
    // The refused event must also leave the bend at 0. The same instrument then accepts the
    // library's bend record, which shows that the kind was refused and not bending as such.
    Rig rig;
    EXPECT_FALSE(rig.send(EventRecordBuilder::note(0xE0, 0, 127)));
    EXPECT_EQ(0.0f, rig.instrument->getBendValue());
    EXPECT_FLOAT_EQ(0.0f, rig.instrument->getPitchExponent());
    EXPECT_TRUE(rig.send(EventRecordBuilder::bend(0.5f, 2, 2)));
    EXPECT_FLOAT_EQ(0.5f, rig.instrument->getBendValue());
}

// The part's glide time scales "Glide Time": 0 (a patch at the row's bottom) gives no glide.
TEST(ClassicSynthBase, GlideTimeScaleOfThePlaySettings) {
    Q6PatchSettings settings; // read live by the synth: it outlives the rig
    Rig rig;
    // Stores the scale, hands the settings to the synth again and returns the glide coefficient
    // that results.
    const auto coefficientWith = [&](float scale) {
        settings.glideTime = scale;
        rig.instrument->setProperty(static_cast<uint64_t>(fourCharCode("Q6ps")), &settings, sizeof settings);
        return rig.instrument->getGlideCoefficient();
    };
    const float seconds = envelopeTime5().normalisedToPlain(0.25f); // the row's default
    // The glide moves once per 32 samples and covers this share of the remaining distance. After
    // the set time exp(-3.5), about 3 percent, is left. For a glide of 1 second the coefficient is
    // 1 - exp(-112 / 44100), about 0.00254, and twice the scale roughly halves it.
    EXPECT_NEAR(1.0f - std::exp(-3.5f * 32.0f / (44100.0f * seconds)), coefficientWith(1.0f), 1e-6f);
    EXPECT_NEAR(1.0f - std::exp(-3.5f * 32.0f / (44100.0f * 2.0f * seconds)), coefficientWith(2.0f), 1e-6f);
    // A time of 0 must give exactly 1, so that one step covers the whole distance, and not a
    // division by zero.
    EXPECT_EQ(1.0f, coefficientWith(0.0f));
}

TEST(ClassicSynthBase, ResetAllControllersClearsWheelsPressureAndBend) {
    Rig rig;
    rig.controller(1, 127);
    rig.send(EventRecordBuilder::controller(0xD0, 100, 0));
    rig.send(EventRecordBuilder::bend(1.0f, 2, 2));
    // Shows that the bend took effect, so the zeros below come from the reset and not from events
    // that were ignored.
    EXPECT_GT(rig.instrument->getPitchExponent(), 0.1f);
    rig.controller(121, 0);
    EXPECT_EQ(0.0f, rig.instrument->getController(1));
    EXPECT_EQ(0.0f, rig.instrument->getBendValue());
    EXPECT_FLOAT_EQ(0.0f, rig.instrument->getPitchExponent());
    // Expression goes back to full and not to 0, since 0 would leave later notes silent.
    EXPECT_EQ(1.0f, rig.instrument->getController(11));
}

// Velocities 1 and 127 are the two ends of the range, 0 and 1. The gains are compared with the
// voice's own envelope value times amplitude, so the test does not depend on how far the attack
// has come.
TEST(ClassicSynthEngine, VelocityAndPanGains) {
    Rig rig;
    rig.noteOn(60, 1, 0x90);
    EXPECT_EQ(0.0f, engineOf(voiceOnNote(rig, 60)).velocity);
    rig.noteOn(62, 127, 0x90);
    Q6SynthVoice& e = engineOf(voiceOnNote(rig, 62));
    EXPECT_EQ(1.0f, e.velocity);
    const float scale = e.ampEnvValue * e.amplitude;
    // With a scale of 0 the gain comparisons would hold for every pan law.
    ASSERT_GT(scale, 0.0f);
    EXPECT_FLOAT_EQ(0.5f * scale, e.leftGain);
    EXPECT_FLOAT_EQ(0.5f * scale, e.rightGain);

    Rig hard;
    hard.instrument->setParameter(common(59), 0.0f);
    hard.instrument->prepare(&hard.stream); // the smoothed pan takes its target
    hard.noteOn(60, 127, 0x90);
    Q6SynthVoice& left = engineOf(voiceOnNote(hard, 60));
    const float leftScale = left.ampEnvValue * left.amplitude;
    // Hard left gives the square root of one half on one side. Its square, 0.5, equals 0.5 * 0.5
    // twice at the centre, so the power stays the same across the pan.
    EXPECT_NEAR(0.707107f * leftScale, left.leftGain, 1e-5f);
    EXPECT_EQ(0.0f, left.rightGain);
}

// Note 48 is played first, so with glide on note 60 starts 12 semitones below its own pitch, and
// with glide off it starts on it. Pitches are held relative to the new note, which makes the
// target 0.
TEST(ClassicSynthEngine, GlideStartsAtThePreviousPitch) {
    for (const bool glide : {false, true}) {
        SCOPED_TRACE(glide);
        Rig rig;
        rig.instrument->setParameter(common(25), glide ? 1.0f : 0.0f); // "On" or "Off"
        rig.instrument->setParameter(common(26), 0.5f);
        rig.noteOn(48, 100, 0x90);
        rig.noteOff(48);
        rig.noteOn(60, 100, 0x90);
        Q6SynthVoice& e = engineOf(voiceOnNote(rig, 60));
        const float target = 0.0f;
        const float start = -12.0f * Q6Synth::kSemitoneLog * rig.instrument->getKeytrack();
        EXPECT_NEAR(glide ? start : target, e.glideCurrent, 1e-6f);
        const float coefficient = rig.instrument->getGlideCoefficient();
        // At 0 the step below would not move and at 1 it would jump straight to the target, so
        // neither would test the formula.
        ASSERT_GT(coefficient, 0.0f);
        ASSERT_LT(coefficient, 1.0f);
        const float before = e.glideCurrent;
        // Runs one control step by hand, without audio, so a single move can be compared with the
        // formula.
        e.tick();
        EXPECT_NEAR(before + (target - before) * coefficient, e.glideCurrent, 1e-6f);
    }
}

// Two rigs play the same note and differ only in the routing, so the difference in cutoff comes
// from the modulation alone.
TEST(ClassicSynthEngine, VelocityToCutoffAddsDepthTimesVelocity) {
    Rig plain;
    Rig routed;
    // Row 1: source "Vel" (26), destination "Cutoff" (3), full depth.
    const xrParameterType* source = routed.instrument->getMatrix().getParameterType(0);
    const xrParameterType* dest = routed.instrument->getModRowType(3);
    // Offsets 106, 109 and 110 are the source, destination and depth of the first matrix row. The
    // list indices must first be converted to normalised values, as parameters are set in that
    // form.
    routed.instrument->setParameter(common(106), source->indexToNormalised(26));
    routed.instrument->setParameter(common(109), dest->indexToNormalised(3));
    routed.instrument->setParameter(common(110), 1.0f);
    const float depth = routed.instrument->getMatrix().row(0).amountValue;
    for (Rig* r : {&plain, &routed})
        r->noteOn(60, 64, 0x90);
    Q6SynthVoice& a = engineOf(voiceOnNote(plain, 60));
    Q6SynthVoice& b = engineOf(voiceOnNote(routed, 60));
    a.tick();
    b.tick();
    // The modulation multiplies the cutoff by an exponential, so in logarithms it is a plain sum
    // of the unmodulated cutoff and depth times velocity.
    EXPECT_NEAR(std::log(a.cutoff) + depth * b.velocity, std::log(b.cutoff), 1e-4f);
}

// The one-shot switch is on with key 60 as its limit. Key 72 lies above it and must end by itself
// while still held; key 48 lies below and must be waiting in the sustain stage after one second.
// The short decay makes sure both have passed their decay by then.
TEST(ClassicSynthEngine, OneShotAboveKeySkipsSustainAndRelease) {
    Rig rig;
    rig.instrument->setParameter(common(84), 1.0f);
    rig.instrument->setParameter(common(85), 60.0f / 127.0f);
    rig.instrument->setParameter(common(69), 0.1f); // short decay
    rig.noteOn(72, 100, 0x90);
    rig.noteOn(48, 100, 0x90);
    rig.render(44100);
    EXPECT_EQ(nullptr, voiceOnNote(rig, 72)); // ended without a key release
    ASSERT_NE(nullptr, voiceOnNote(rig, 48));
    EXPECT_EQ(EnvelopeParams::kSustainSlope, engineOf(voiceOnNote(rig, 48)).ampEnv.stage());
}

// Tries each source with each destination on one rig, reading the chosen indices back from the
// matrix to show that the conversion to a normalised value and back loses none of them. The voice
// must then give finite pitch, cutoff and amplitude.
TEST(ClassicSynthEngine, EverySourceAndDestinationIsRouted) {
    Rig rig;
    const ModMatrixRow& m = rig.instrument->getMatrix();
    for (int source = 0; source < ModMatrixRow::kSources; ++source) {
        for (int dest = 0; dest < SuperAnalog::kDestinations; ++dest) {
            rig.instrument->setParameter(common(106), m.getParameterType(0)->indexToNormalised(source));
            rig.instrument->setParameter(common(109), rig.instrument->getModRowType(3)->indexToNormalised(dest));
            EXPECT_EQ(dest, m.row(0).destination);
            EXPECT_EQ(source, m.row(0).source);
            rig.noteOn(60, 100, 0x90);
            rig.render(64);
            Q6SynthVoice& e = engineOf(rig.instrument->getVoices());
            EXPECT_TRUE(std::isfinite(e.pitch) && std::isfinite(e.cutoff) && std::isfinite(e.amplitude))
                << source << " -> " << dest;
            // Kills the voice and renders until it has gone, so the next pair starts with an empty
            // list and the head is again the voice just played.
            rig.controller(120, 0);
            rig.render(4096);
        }
    }
}

// Changing a depth rebuilds the voice's routing. The held value of the sample and hold must be
// carried over, or moving a knob would make the modulation jump.
TEST(ClassicSynthEngine, RebuildKeepsSampleAndHoldValue) {
    Rig rig;
    const ModMatrixRow& m = rig.instrument->getMatrix();
    rig.instrument->setParameter(common(106), m.getParameterType(0)->indexToNormalised(32)); // Random
    rig.instrument->setParameter(common(107), m.getParameterType(1)->indexToNormalised(44)); // S&H
    rig.instrument->setParameter(common(109), rig.instrument->getModRowType(3)->indexToNormalised(17)); // Bus A
    rig.noteOn(60, 100, 0x90);
    rig.render(512);
    Q6SynthVoice& e = engineOf(rig.instrument->getVoices());
    // The third binding is accessed below, so the test stops here when the routing has fewer.
    ASSERT_GE(e.numBindings, 3);
    // A planted value that is exact in binary, so the comparison after the rebuild can be exact.
    e.bindings[2].z1 = 0.375f;
    rig.instrument->setParameter(common(110), 0.9f); // depth: the routing is rebuilt
    // Lets the voice take over the new routing at once, without rendering, which could itself
    // change the held value.
    e.refresh();
    EXPECT_EQ(0.375f, e.bindings[2].z1);
}

TEST(ClassicSynthEngine, DelayKeepsTheVoiceSilent) {
    Rig rig(48000.0f);
    const xrParameterType* type = rig.instrument->getParameterInfo(common(19))->type;
    float lo = 0.0f, hi = 1.0f;
    // Bisection looks up the normalised value for a delay of 0.1 seconds, assuming that the delay
    // grows with the value. Sixty halvings are more than a float can resolve, so lo and hi end up
    // as close together as they can get.
    for (int i = 0; i < 60; ++i) {
        const float mid = 0.5f * (lo + hi);
        (type->normalisedToPlain(mid) < 0.1f ? lo : hi) = mid;
    }
    rig.instrument->setParameter(common(19), hi);
    rig.noteOn(60, 127, 0x90);
    rig.render(9600, 64);
    size_t first = 0;
    // If nothing sounds the loop stops at the end of the buffer, and 9600 then fails the check
    // below.
    while (first < rig.left.size() && rig.left[first] == 0.0f)
        ++first;
    // 0.1 seconds at 48000 are 4800 samples. The tolerance of 32 is one control step, the grain at
    // which the voice can start.
    EXPECT_NEAR(4800.0, static_cast<double>(first), 32.0);
}

// Measures the stages by counting blocks of 32 samples, about 0.73 milliseconds each, and compares
// them with the envelope's time curve. Two settings per stage show that the curve is followed, not
// just met at one point.
TEST(ClassicSynthEngine, AttackAndReleaseFollowTheEnvelopeTimeCurve) {
    struct StageCase {
        float attack, release;
    };
    for (const StageCase c : {StageCase{0.5f, 0.45f}, StageCase{0.6f, 0.55f}}) {
        Rig rig;
        rig.instrument->setParameter(common(61), c.attack);
        rig.instrument->setParameter(common(74), c.release);
        rig.noteOn(60, 127, 0x90);
        Q6SynthVoice& e = engineOf(rig.instrument->getVoices());
        int blocks = 0;
        // The limit of 100000 blocks, about 73 seconds, ends the loop if the stage does not
        // change.
        while (e.ampEnv.stage() == EnvelopeParams::kAttack && blocks < 100000) {
            rig.render(32, 32);
            ++blocks;
        }
        const double attackSeconds = blocks * 32.0 / 44100.0;
        // Five percent is allowed for the curve, plus one block because the end of the stage is
        // only seen at block borders. The release check below allows two blocks.
        EXPECT_NEAR(envelopeTimeCurve(c.attack, 100.0f), attackSeconds, 0.05 * attackSeconds + 32.0 / 44100.0);
        rig.noteOff(60);
        blocks = 0;
        // Watches the list and not the engine, because the reference no longer counts once the
        // voice has retired.
        while (rig.instrument->getVoices() != nullptr && blocks < 100000) {
            rig.render(32, 32);
            ++blocks;
        }
        const double releaseSeconds = blocks * 32.0 / 44100.0;
        EXPECT_NEAR(envelopeTimeCurve(c.release, 100.0f), releaseSeconds, 0.05 * releaseSeconds + 64.0 / 44100.0);
    }
}

// Notes started and ended with the patch's own kinds, 0x10 and 0x20, must leave nothing behind
// after six seconds, neither in the instrument's list nor in the rig's count.
TEST(ClassicSynthInPatch, PatchRecordsEndTheirNotes) {
    Rig rig;
    rig.noteOn(60, 100, 0x10);
    rig.noteOn(64, 100, 0x10);
    rig.render(2048);
    rig.noteOff(60, 0, 0x20);
    rig.noteOff(64, 0, 0x20);
    rig.render(44100 * 6);
    EXPECT_EQ(nullptr, rig.instrument->getVoices());
    EXPECT_EQ(0, rig.activeVoices());
}

// Sends raw three-byte MIDI through a whole host, so the conversion to records and the delivery to
// the part are covered as well as the synth's note handling.
TEST(ClassicSynthInPatch, RawMidiThroughTheHostLeavesNoHangingNote) {
    PatchHost host(44100.0f, 512, 2);
    ASSERT_TRUE(host.addPart(0, "SuperAnalog", "Synth"));
    // Gives null if the part is not a SuperAnalog, which the assertion below turns into a clear
    // failure.
    auto* synth = dynamic_cast<SuperAnalog*>(host.getPatch().getPart(0));
    ASSERT_NE(nullptr, synth);
    host.prepare();
    for (const uint8_t note : {60, 64, 67}) {
        const uint8_t on[3] = {0x90, note, 100};
        host.midi(on, sizeof on);
    }
    for (int block = 0; block < 8; ++block)
        host.renderBlock(512);
    // Shows that the notes really arrived; without it a host that drops everything would pass the
    // final check.
    EXPECT_NE(nullptr, synth->getVoices());
    for (const uint8_t note : {60, 64, 67}) {
        const uint8_t off[3] = {0x80, note, 0};
        host.midi(off, sizeof off);
    }
    // The division gives 516 blocks, just under six seconds, which leaves the default release time
    // to finish.
    for (int block = 0; block < 6 * 44100 / 512; ++block)
        host.renderBlock(512);
    EXPECT_EQ(nullptr, synth->getVoices());
}

} // namespace ZORV_TEST_FILE

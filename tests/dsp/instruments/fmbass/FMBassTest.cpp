/*
 * Plays a bass instrument through a test rig and checks its parameter rows, voice allocation,
 * sound path and modulation. A typical test sets parameters, sends notes or controllers, renders
 * some frames and then reads either the rendered channels or the state of a voice. Rendering is
 * what moves envelopes, phases and control ticks on, so a state is read after the render that
 * should have produced it. The instrument handles groups of unison voices, while pitch, phase and
 * envelope values are read from the single voices inside them. Helpers give a sound without pitch
 * movement, find the voice to read and turn an option index into a parameter value.
 */
#include "dsp/instruments/fmbass/FMBass.h"

#include "dsp/parts/common/UnisonVoiceManager.h"

#include "dsp/instruments/fmbass/FMBassParameters.h"
#include "dsp/instruments/fmbass/FMBassSineTable.h"
#include "dsp/parts/mod/ModulatorRates.h"
#include "tests/support/HannBinMagnitude.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numeric>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::FMBass;
using namespace Vantor::Q6Z::FMBass::FMBassParameters;
using Vantor::Q6Z::FMBass::FMBass;
using Rig = zorv::test::InstrumentRig<FMBass>;

// A plain sound: no kick-in, no pitch envelope, no vibrato (wheel at 0 gates the LFO).
void plainSound(FMBass& bass) {
    bass.setParameter(kSpikeOn, 0.0f);
    // The row is centred: 0.75 stands for a level of 0.5, so 0.5 is level 0 and the envelope
    // starts without an offset.
    bass.setParameter(kPitchEnvInitLev, 0.5f);
    bass.setParameter(kGlideMode, 0.0f);
}

// Voice 0 can still be read after its note has ended, which the release test relies on. It need
// not be the voice of the latest note; heldVoice is for that case.
const FMBassVoice& firstVoice(const FMBass& bass) {
    return bass.getVoice(0);
}

// The first real voice of the newest group whose key is held.
const FMBassVoice& heldVoice(const FMBass& bass) {
    // The decrement inside the condition lets the unsigned index run from count - 1 down to 0 and
    // skips the loop when nothing is active.
    for (std::size_t i = bass.getActiveVoiceCount(); i-- > 0;) {
        // A static_cast is not checked at run time, so the template arguments 12 and 6 must stay
        // those of the group type the instrument really creates.
        const auto* group = static_cast<const UnisonVoice<12, 6>*>(bass.getActiveVoice(i));
        if (group->held && !group->released && group->size() > 0)
            return *static_cast<const FMBassVoice*>(group->member(0));
    }
    // With no held key the result falls back to voice 0, so a caller always gets a voice but not
    // necessarily a sounding one.
    return bass.getVoice(0);
}

// setParameter takes normalised values, so list options are written here by index and converted by
// the row's own type.
float optionValue(int index, int option) {
    return typeOf(index).indexToNormalised(option);
}

// The start value 0.0 makes the sum run in double, which matters over tens of thousands of
// samples. The vector must be longer than from, or the division has no meaning.
double meanOf(const std::vector<float>& x, size_t from) {
    return std::accumulate(x.begin() + static_cast<long>(from), x.end(), 0.0) / static_cast<double>(x.size() - from);
}

TEST(FMBassStructure, DefaultsAndReservedRows) {
    Rig rig;
    const FMBassSettings& s = rig.instrument->getSettings();
    EXPECT_EQ(94, rig.instrument->getCount(0));
    EXPECT_EQ(94, rig.instrument->getCount(1));
    EXPECT_FLOAT_EQ(0.4f, s.harm1);
    EXPECT_FLOAT_EQ(0.15f, s.harm2);
    EXPECT_FLOAT_EQ(0.5f, s.fundamentalLevel);
    EXPECT_NEAR(2.0f, s.masterGain, 1e-4f);
    EXPECT_EQ(32, s.controlPeriod);

    // Rows 84–93 are taken and change nothing that sounds.
    Rig other;
    for (int i = 84; i < 94; ++i)
        other.instrument->setParameter(i, 1.0f);
    // Both rigs play the same note for the same length, so a difference in the samples can come
    // only from the reserved rows.
    for (Rig* r : {&rig, &other}) {
        r->noteOn(45);
        r->render(4096);
    }
    EXPECT_EQ(rig.left.size(), other.left.size());
    for (size_t i = 0; i < rig.left.size(); ++i)
        ASSERT_NEAR(rig.left[i], other.left[i], 1e-6f) << i;
}

TEST(FMBassStructure, RateRowsAnswerTheirCurrentTypePerInstance) {
    Rig a, b;
    a.instrument->setParameter(kLFOSync, 1.0f);
    // Switching sync on changes the type reported by this instrument alone. The type is compared
    // by address, and b has to keep its own answer although both use one shared table.
    EXPECT_EQ(&modulatorDivisionType(), a.instrument->getParameterInfo(kLFORate)->type);
    EXPECT_NE(&modulatorDivisionType(), b.instrument->getParameterInfo(kLFORate)->type);
    a.instrument->setParameter(kLFOSync, 0.0f);
    EXPECT_EQ(b.instrument->getParameterInfo(kLFORate)->type, a.instrument->getParameterInfo(kLFORate)->type);
    EXPECT_STREQ("LFO Rate", a.instrument->getParameterInfo(kLFORate)->name);
    // The shared row keeps the division list.
    EXPECT_EQ(&modulatorDivisionType(), FMBassParameters::table()[kLFORate].type);
}

TEST(FMBassStructure, ShapeDecayTopReadsInfAndHolds) {
    char text[72];
    typeOf(kHarmShapeEnvDec).valueText(text, sizeof text, 1.0f);
    EXPECT_STREQ("Inf", text);
    typeOf(kHarmShapeEnvDec).valueText(text, sizeof text, 0.0f);
    EXPECT_STREQ("Transient", text);

    Rig rig;
    plainSound(*rig.instrument);
    rig.instrument->setParameter(kHarmShapeEnvDec, 1.0f);
    rig.noteOn(40);
    rig.render(44100);
    // One second at the top setting leaves the envelope at exactly 1, so the setting means no
    // decay at all and not just a very slow one.
    EXPECT_FLOAT_EQ(1.0f, firstVoice(*rig.instrument).getAmEnvelope());
    // The setting changes while the note is held, so the running envelope has to pick up the new
    // decay without a new note.
    rig.instrument->setParameter(kHarmShapeEnvDec, 0.5f);
    rig.render(44100);
    EXPECT_LT(firstVoice(*rig.instrument).getAmEnvelope(), 0.5f);
}

TEST(FMBassPolyphony, VoiceLimitFollowsPolyphonyAndUnison) {
    struct Case {
        int polyphony; // option index: 0 Legato, 1 Retrigger, 2.. "2".."6"
        bool unison;
        int unisonOption; // 0: 2, 1: 4, 2: 6
        int64_t limit;
    };
    // The limit is the polyphony divided by the unison count, rounded down and at least 1.
    // Polyphony 6 gives 6 / 2 = 3 groups of two and 6 / 4 = 1 group of four, while 2 / 6 = 0 is
    // raised to 1. Legato and Retrigger count as one voice.
    const Case cases[] = {
        {6, false, 0, 6}, {0, false, 0, 1}, {1, false, 0, 1}, {2, true, 2, 1},
        {6, true, 1, 1},  {6, true, 0, 3},  {1, true, 2, 1},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.instrument->setParameter(kUnisonVoices, optionValue(kUnisonVoices, c.unisonOption));
        rig.instrument->setParameter(kUnison, c.unison ? 1.0f : 0.0f);
        rig.instrument->setParameter(kPolyphony, optionValue(kPolyphony, c.polyphony));
        EXPECT_EQ(c.limit, rig.instrument->getPolyphony()) << c.polyphony << " " << c.unisonOption;
    }
    // "Retrigger" with unison 6: one group of six voices.
    Rig rig;
    rig.instrument->setParameter(kUnisonVoices, 1.0f);
    rig.instrument->setParameter(kUnison, 1.0f);
    rig.instrument->setParameter(kPolyphony, optionValue(kPolyphony, 1));
    rig.noteOn(40);
    rig.render(512);
    // The active count is in groups and the inner count in single voices, so a unison note of six
    // adds 1 to the first and 6 to the second.
    EXPECT_EQ(1u, rig.instrument->getActiveVoiceCount());
    EXPECT_EQ(6u, rig.instrument->getInnerVoiceCount());
}

TEST(FMBassPolyphony, TurningUnisonOnStopsTheQuietestSurplusGroups) {
    Rig rig;
    rig.instrument->setParameter(kPolyphony, optionValue(kPolyphony, 4)); // "4"
    rig.instrument->setParameter(kARel, 1.0f);                            // long release
    const int notes[] = {40, 45, 50, 55};
    for (int i = 0; i < 4; ++i) {
        // The velocities are 30, 60, 90 and 120, so notes 40 and 45 are the softest when the limit
        // drops.
        rig.noteOn(notes[i], 30 + 30 * i);
        rig.render(512);
    }
    // All keys go up, but the long release keeps the four groups sounding, so the choice among
    // them rests on loudness and not on which keys are held.
    for (int n : notes)
        rig.noteOff(n, 0, 0x20);
    rig.render(512);
    ASSERT_EQ(4u, rig.instrument->getActiveVoiceCount());
    rig.instrument->setParameter(kUnison, 1.0f); // count 2: limit 4 / 2 = 2
    EXPECT_EQ(2, rig.instrument->getPolyphony());
    int stopping = 0;
    // No frames are rendered after the parameter change, so the stop must be marked inside
    // setParameter, with all four groups still listed. A key-up alone does not set released;
    // otherwise four groups would count here instead of two.
    for (std::size_t i = 0; i < 4; ++i) {
        const Q6KrxSynthVoiceBase* group = rig.instrument->getActiveVoice(i);
        if (group->released) {
            ++stopping;
            EXPECT_LE(group->note(), 45) << "the quieter (softer) notes stop";
        }
    }
    EXPECT_EQ(2, stopping);
}

TEST(FMBassPolyphony, MonoLegatoChangesNoteAndReturnsToTheHeldKey) {
    Rig rig;
    plainSound(*rig.instrument);
    rig.instrument->setParameter(kPolyphony, optionValue(kPolyphony, 0)); // Legato
    rig.noteOn(48);
    rig.render(2048);
    // Kept for comparison after the second note: a restarted envelope would be near 0 only 64
    // samples in.
    const float before = firstVoice(*rig.instrument).getAmplifierEnvelope();
    rig.noteOn(55);
    rig.render(64);
    ASSERT_EQ(1u, rig.instrument->getActiveVoiceCount());
    EXPECT_EQ(55, rig.instrument->getActiveVoice(0)->note());
    EXPECT_GT(firstVoice(*rig.instrument).getAmplifierEnvelope(), 0.5f * before); // no restart
    // Key 48 was never let go, so releasing 55 must bring the sounding note back to 48 within the
    // same group.
    rig.noteOff(55, 0, 0x20);
    rig.render(64);
    EXPECT_EQ(48, rig.instrument->getActiveVoice(0)->note());
    // Pitch is a natural logarithm relative to note 84, and 0.057762265 is ln 2 / 12, one
    // semitone. Note 48 lies 36 semitones below, at about -2.079, a frequency ratio of 1/8.
    EXPECT_NEAR((48 - 84) * 0.057762265f, firstVoice(*rig.instrument).getGlidedPitch(), 1e-3f);
}

TEST(FMBassPolyphony, ControllersKillAndSustain) {
    Rig rig;
    rig.instrument->setParameter(kPolyphony, 1.0f);
    rig.noteOn(40);
    rig.noteOn(47);
    rig.render(512);
    ASSERT_EQ(2u, rig.instrument->getActiveVoiceCount());
    // MIDI controller 123 is All Notes Off. Both the groups and their inner voices must be gone
    // 512 frames later, so no voice stays behind without a group.
    rig.controller(123, 0, 0x40);
    rig.render(512);
    EXPECT_EQ(0u, rig.instrument->getActiveVoiceCount());
    EXPECT_EQ(0u, rig.instrument->getInnerVoiceCount());

    // With the shortest release a note would end well within the 8192 frames below, so its
    // survival shows the pedal at work and not a long tail.
    rig.instrument->setParameter(kARel, 0.0f);
    rig.controller(64, 127, 0x40);
    rig.noteOn(40);
    rig.render(512);
    rig.noteOff(40, 0, 0x20);
    rig.render(8192);
    EXPECT_EQ(1u, rig.instrument->getActiveVoiceCount()) << "the pedal holds the note";
    // The key is already up, so lifting the pedal is what finally releases the note.
    rig.controller(64, 0, 0x40);
    rig.render(8192);
    EXPECT_EQ(0u, rig.instrument->getActiveVoiceCount());
}

TEST(FMBassPolyphony, HundredSuccessiveNotesAllSound) {
    Rig rig;
    rig.instrument->setParameter(kARel, 0.0f);
    for (int i = 0; i < 100; ++i) {
        // Earlier output is dropped, so the peak belongs to this note and not to one before it.
        rig.clear();
        rig.noteOn(36 + i % 24);
        rig.render(1024);
        float peak = 0.0f;
        for (float v : rig.left)
            peak = std::max(peak, std::fabs(v));
        ASSERT_GT(peak, 0.01f) << "note " << i;
        rig.noteOff(36 + i % 24, 0, 0x20);
        // These frames let the short release finish and free the voices. A voice that leaked on
        // each note would use up the pool during the hundred notes and leave a later one silent.
        rig.render(4096);
    }
    EXPECT_EQ(0u, rig.instrument->getActiveVoiceCount());
    // Codes 5 and 6 must be reported equally often once everything has ended.
    EXPECT_EQ(rig.observer->count(5), rig.observer->count(6));
}

TEST(FMBassPolyphony, AFullNoteQueueReportsNoCost) {
    Rig rig;
    for (int i = 0; i < 140; ++i)
        rig.noteOn(20 + i % 100);
    // Code 5 is reported as the notes come in, before any rendering. Of the 140 notes 13 find the
    // queue full and must not be reported.
    EXPECT_EQ(127u, rig.observer->count(5));
    rig.render(512);
    // Every queued note was given a group or gave its cost back.
    EXPECT_EQ(127u, rig.observer->count(5));
}

TEST(FMBassVoicePath, SineTableHumpAndSymmetry) {
    const FMBassSineTable& table = FMBassSineTable::get();
    const std::pair<int, float> rows[] = {{1, -0.000609504f}, {1000, -0.596846f}, {1250, -0.71875f},
                                          {2000, -0.959634f}, {2400, -0.999918f}, {2500, -1.0f},
                                          {2600, -0.996121f}, {3000, -0.94208f},  {4000, -0.57344f}};
    for (const auto& [index, value] : rows)
        EXPECT_FLOAT_EQ(value, table.entry(index)) << index;
    for (int i = 0; i <= 5000; i += 7) {
        // The entries are odd around index 5000: entry 2500 is -1, so entry 7500 is +1. The step
        // of 7 samples the first half, where no entry may be above 0.
        ASSERT_FLOAT_EQ(-table.entry(i), table.entry(10000 - i)) << i;
        ASSERT_LE(table.entry(i), 0.0f) << i;
    }
    // Phase 0 reads the zero in the middle of the table and phase 0.25 the peak a quarter cycle
    // later, so the lookup starts half a table in.
    EXPECT_EQ(0.0f, table.lookup(0.0f));
    EXPECT_GT(table.lookup(0.1f), 0.0f); // starts at 0 and rises
    EXPECT_NEAR(1.0f, table.lookup(0.25f), 1e-6f);

    // The edges: between the last entry and the end the reading falls toward entry 0 (the wave's
    // start), and a phase far out of 0..1 or not a number reads an entry of the table, not past it.
    const float last = table.entry(FMBassSineTable::kSize - 1);
    ASSERT_GT(last, 0.0f);
    // Phase 0.49995 is half an entry before the end, as 0.00005 * 10000 = 0.5, so the reading is
    // half the last entry.
    EXPECT_NEAR(0.5f * last, table.lookup(0.49995f), 0.01f * last); // halfway from the last entry
    EXPECT_EQ(0.0f, table.lookup(std::nanf("")));
    EXPECT_EQ(0.0f, table.lookup(-2.0f));
    // Phases too far up read the last entry, whereas those too far down, and a value that is not a
    // number, read 0.
    EXPECT_EQ(last, table.lookup(1.6f));
    EXPECT_EQ(last, table.lookup(std::numeric_limits<float>::infinity()));
}

TEST(FMBassVoicePath, NotePitchAndReleaseToSilence) {
    struct Case {
        int note;
        double hz;
    };
    for (const Case c : {Case{84, 523.25116}, Case{72, 261.62558}}) {
        Rig rig;
        plainSound(*rig.instrument);
        rig.noteOn(c.note);
        rig.render(32768);
        // The first 8192 samples are left out so that the onset does not disturb the pitch
        // measurement.
        const std::vector<float> tail(rig.left.begin() + 8192, rig.left.end());
        // The pair restarts on whole samples, so cycles differ slightly: a looser periodicity.
        zorv::test::PitchMeter::Options options;
        options.threshold = 0.5;
        const auto result = zorv::test::PitchMeter(44100.0, options).measure(tail);
        ASSERT_TRUE(result.valid) << result.periodicity << " " << *std::max_element(tail.begin(), tail.end()) << " "
                                  << tail.size();
        EXPECT_LT(std::fabs(zorv::test::PitchMeter::cents(result.hz, c.hz)), 1.0) << c.note;
        EXPECT_NEAR(c.hz, firstVoice(*rig.instrument).getFrequency(), 0.01);
        // The group's reported level is its first voice's amplifier envelope plus 1.
        EXPECT_FLOAT_EQ(firstVoice(*rig.instrument).getAmplifierEnvelope() + 1.0f,
                        rig.instrument->getActiveVoice(0)->getLevel());

        // The release is shortened before the key goes up. The group must then leave the active
        // list, and the envelope must have really faded, not been cut off while audible.
        rig.instrument->setParameter(kARel, 0.0f);
        rig.noteOff(c.note, 0, 0x20);
        rig.render(44100);
        EXPECT_EQ(0u, rig.instrument->getActiveVoiceCount());
        EXPECT_LE(firstVoice(*rig.instrument).getAmplifierEnvelope(), 1e-6f);
    }
}

TEST(FMBassVoicePath, KickInLastsItsLengthThenTheFundamentalStartsAtZero) {
    Rig rig;
    rig.instrument->setParameter(kHSpikeLen, 0.0f); // 0.0005 s = 22.05 samples
    rig.noteOn(48);
    rig.render(22, 22);
    // -1 means the kick-in is still running. It lasts 22.05 samples, so it is not over after 22
    // and ends on the 23rd, the first whole sample past its length.
    EXPECT_EQ(-1, firstVoice(*rig.instrument).getKickInSamples());
    rig.render(1, 1);
    EXPECT_EQ(23, firstVoice(*rig.instrument).getKickInSamples());
    EXPECT_EQ(0.0f, firstVoice(*rig.instrument).getFundamentalPhase());
    rig.render(1, 1);
    // One sample later the phase is a single increment, f / 44100, which shows that the
    // fundamental starts from 0 on the sample after the kick-in and not somewhere within its
    // cycle.
    const float f = firstVoice(*rig.instrument).getFrequency();
    EXPECT_NEAR(f / 44100.0f, firstVoice(*rig.instrument).getFundamentalPhase(), 1e-6f);
}

TEST(FMBassVoicePath, EqualPairFrequenciesSoundOneOscillator) {
    Rig rig;
    plainSound(*rig.instrument);
    // 0.4 is the default of the other frequency row, so both settings of the pair become equal.
    rig.instrument->setParameter(kHarm2, 0.4f);
    rig.noteOn(60);
    rig.render(4096);
    const FMBassVoice& v = heldVoice(*rig.instrument);
    EXPECT_FLOAT_EQ(v.getPairFrequencyA(), v.getPairFrequencyB());
    // The rows run exponentially from 10 Hz to 16 kHz, so 0.4 gives 10 * 1600^0.4, about 191 Hz.
    EXPECT_NEAR(10.0f * std::pow(1600.0f, 0.4f), v.getPairFrequencyA(), 0.5f);
}

TEST(FMBassVoicePath, PairPartialsFollowTheSettings) {
    // A low note with the fundamental silent and a pair that does not slide ("Freq 2" equal to
    // "Freq 1"): the pair restarts every cycle, so its partial sits on the harmonic nearest its
    // frequency. Moving "Freq 1" moves the energy from one harmonic to the other.
    const float positions[2] = {0.45f, 0.6f};
    double magnitude[2][2] = {};
    for (int p = 0; p < 2; ++p) {
        Rig rig;
        plainSound(*rig.instrument);
        rig.instrument->setParameter(kFundVol, 0.0f);
        rig.instrument->setParameter(kHarm1, positions[p]);
        rig.instrument->setParameter(kHarm2, positions[p]);
        rig.noteOn(36);
        rig.render(16384);
        const std::vector<float> tail(rig.left.begin() + 8192, rig.left.end());
        const double f = firstVoice(*rig.instrument).getFrequency();
        for (int h = 0; h < 2; ++h) {
            // Note 36 is about 32.7 Hz. Position 0.45 gives about 277 Hz, nearest harmonic 8, and
            // 0.6 about 837 Hz, nearest harmonic 26. Every sound is measured at both harmonics.
            const double harmonic = std::round(10.0 * std::pow(1600.0, static_cast<double>(positions[h])) / f);
            magnitude[p][h] = zorv::test::hannBinMagnitude(tail, harmonic * f, 44100.0);
        }
    }
    // Each check compares one harmonic across the two sounds, not two harmonics of one sound, so
    // the filter's different gain at the two frequencies does not decide the result.
    EXPECT_GT(magnitude[0][0], 2.0 * magnitude[1][0]);
    EXPECT_GT(magnitude[1][1], 2.0 * magnitude[0][1]);
}

TEST(FMBassVoicePath, NoiseStereoOffFeedsBothFilterInputsAlike) {
    for (const bool stereo : {false, true}) {
        Rig rig;
        rig.instrument->setParameter(kNoiseLev, 1.0f);
        rig.instrument->setParameter(kNoiseStereo, stereo ? 1.0f : 0.0f);
        rig.instrument->setParameter(kFundVol, 0.0f);
        rig.noteOn(40);
        std::vector<float> l, r;
        for (int i = 0; i < 512; ++i) {
            // The voice exposes only its latest filter input, so one frame is rendered per reading
            // to collect all 512.
            rig.render(1, 1);
            l.push_back(firstVoice(*rig.instrument).getLastFilterInput(0));
            r.push_back(firstVoice(*rig.instrument).getLastFilterInput(1));
        }
        const double c = zorv::test::channelCorrelation(l, r);
        // Identical inputs correlate at 1. With stereo noise the rest of the voice is still common
        // to both sides, so the bound asks for less than 0.9 and not for 0.
        if (stereo) {
            EXPECT_LT(c, 0.9);
        } else {
            EXPECT_NEAR(1.0, c, 1e-9);
        }
    }
}

// Without stereo noise one filter gives both channels; stereo noise joining mid-note parts them,
// the right filter going on from the left one's state: the channels then differ only by the
// quiet noise, where a right filter left cleared or stale would ring in on its own.
TEST(FMBassVoicePath, StereoNoiseJoiningMidNotePartsTheFiltersFromOneState) {
    for (const float rate : {44100.0f, 96000.0f}) {
        for (const int mode : {0, 6}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, mode " << mode);
            Rig rig(rate);
            rig.instrument->setParameter(kNoiseStereo, 1.0f);
            rig.instrument->setParameter(kNoiseLev, 0.0f);
            rig.instrument->setParameter(kFMode, optionValue(kFMode, mode));
            rig.instrument->setParameter(kFCutoff, 0.5f);
            rig.instrument->setParameter(kFReso, 0.8f);
            rig.noteOn(40);
            rig.render(3000, 100);
            // The stereo switch is already on but the noise level is 0, so the channels must match
            // bit for bit. Any later difference then comes from the noise.
            ASSERT_EQ(rig.left, rig.right);
            const size_t from = rig.left.size();
            rig.instrument->setParameter(kNoiseLev, 0.01f); // 1e-4 of full noise
            rig.render(3000, 100);
            double rms = 0.0, apart = 0.0;
            for (size_t i = from; i < rig.left.size(); ++i) {
                rms += static_cast<double>(rig.left[i]) * rig.left[i];
                apart = std::max(apart, static_cast<double>(std::fabs(rig.left[i] - rig.right[i])));
            }
            rms = std::sqrt(rms / static_cast<double>(rig.left.size() - from));
            // Rules out a near-silent voice, for which the next two bounds would say nothing.
            ASSERT_GT(rms, 0.01);
            EXPECT_GT(apart, 0.0);
            // The largest difference of any sample, the joining moment included, must stay under
            // 1% of the level. A jump in the right filter's state would show up here.
            EXPECT_LT(apart, 0.01 * rms);
        }
    }
}

// Envelopes decaying toward 0 end at 0 and never pass through denormal numbers (each of their
// steps there would take many times its normal time, and the level would stay on one).
TEST(FMBassVoicePath, EnvelopesDecayToZeroWithoutDenormals) {
    for (const float decay : {0.5f, 1e-2f, 1e-4f}) {
        SCOPED_TRACE(decay);
        const FMBassEnvelopeCoefficients set{0.5f, decay, 0.0f, decay};
        FMBassEnvelope attackDecay, decayOnly;
        // The two ways into a decay are both run: after an attack, and directly from level 1.
        attackDecay.startAttack(set);
        decayOnly.startDecay(1.0f, set.decay, 0.0f);
        for (FMBassEnvelope* e : {&attackDecay, &decayOnly}) {
            // A level losing the fraction decay on each step falls by about e^-100 in 100 / decay
            // steps. Normal floats end near e^-87, so this is long enough to reach the denormal
            // range if nothing ends the fall. For 1e-4 it is about a million steps.
            const int steps = static_cast<int>(100.0f / decay) + 100;
            bool denormal = false;
            for (int i = 0; i < steps; ++i) {
                const float level = e->step();
                // Below the smallest normal float but not 0 is a denormal; an exact 0 is allowed.
                denormal = denormal || (level != 0.0f && std::fabs(level) < std::numeric_limits<float>::min());
            }
            EXPECT_FALSE(denormal);
            EXPECT_EQ(0.0f, e->level);
        }
    }
}

TEST(FMBassVoicePath, FilterModesShapeTheVoice) {
    // Cutoff about 200 Hz on a 65 Hz note: the low-pass keeps the fundamental over the 16th
    // harmonic, the high-pass the other way round.
    auto ratio = [](int mode) {
        Rig rig;
        plainSound(*rig.instrument);
        rig.instrument->setParameter(kFMode, optionValue(kFMode, mode));
        rig.instrument->setParameter(kFCutoff, 0.3f);
        rig.instrument->setParameter(kFEnv, 0.5f);
        rig.noteOn(36);
        rig.render(16384);
        const std::vector<float> tail(rig.left.begin() + 8192, rig.left.end());
        const double f = firstVoice(*rig.instrument).getFrequency();
        // The quotient of two partials of the same tail does not depend on how loud the mode is.
        return zorv::test::hannBinMagnitude(tail, f, 44100.0) / zorv::test::hannBinMagnitude(tail, 16 * f, 44100.0);
    };
    EXPECT_GT(ratio(0), 100.0);
    EXPECT_LT(ratio(4), 1.0);
    // Modes 0 and 2 both go through the same measurement, and mode 0 must hold the upper harmonic
    // down more strongly.
    EXPECT_GT(ratio(0), ratio(2));
}

TEST(FMBassVoicePath, DcBlockerRemovesOffset) {
    Rig rig;
    plainSound(*rig.instrument);
    rig.instrument->setParameter(kHarmWave, 0.0f); // saw contour: a one-sided pair
    rig.noteOn(40);
    rig.render(44100);
    double rms = 0.0;
    // The first half second is skipped so that the blocker has settled, which leaves 22050 samples
    // for both the rms and the mean.
    for (size_t i = 22050; i < rig.left.size(); ++i)
        rms += static_cast<double>(rig.left[i]) * rig.left[i];
    rms = std::sqrt(rms / 22050.0);
    // A silent output would have no offset either, so the voice must be audible before the mean is
    // judged against it.
    ASSERT_GT(rms, 0.01);
    EXPECT_LT(std::fabs(meanOf(rig.left, 22050)), 0.01 * rms);
}

// The start segment falls linearly from the init level over its time in control ticks: at
// two rates, where the tick is int(rate * 32 / 44100) samples.
TEST(FMBassModulation, PitchEnvelopeStartSegmentFallsFromTheInitLevel) {
    for (const float rate : {44100.0f, 96000.0f}) {
        Rig rig(rate);
        plainSound(*rig.instrument);
        rig.instrument->setParameter(kPitchEnvInitLev, 0.75f); // level 0.5
        rig.instrument->setParameter(kPitchEnvInitTime, 0.1f); // 5000 * 0.01 + 0.1 = 50.1 ticks
        rig.noteOn(48);
        // The cast drops the fraction: 96000 * 32 / 44100 is 69.66 and gives 69 samples, while
        // 44100 gives exactly 32.
        const int tick = static_cast<int>(rate * 32.0f / 44100.0f);
        rig.render(1);
        // The first tick falls on the first sample, so after one frame the segment has already
        // gone down by one of its 50.1 ticks.
        EXPECT_NEAR(firstVoice(*rig.instrument).getPitchEnvelope(), (1.0f - 1.0f / 50.1f) * 0.5f, 1e-5f) << rate;
        rig.render(20 * tick);
        // Twenty further ticks make 21 in all, so the level is (1 - 21 / 50.1) * 0.5, about 0.290.
        // A tick length off by one sample would shift the count over the 20 periods.
        EXPECT_NEAR(firstVoice(*rig.instrument).getPitchEnvelope(), (1.0f - 21.0f / 50.1f) * 0.5f, 1e-4f) << rate;
    }
}

TEST(FMBassModulation, PitchEnvelopeSlopeCentreHoldsAndExtremesMoveFastest) {
    // Returns how far the pitch envelope has moved on a held note. plainSound starts it at 0, so
    // the result comes from the slope alone.
    auto drift = [](float slope, int frames) {
        Rig rig;
        plainSound(*rig.instrument);
        rig.instrument->setParameter(kPitchEnvSlope, slope);
        rig.noteOn(48);
        rig.render(frames);
        return firstVoice(*rig.instrument).getPitchEnvelope();
    };
    // The centre must give exactly 0, as even a tiny remaining slope would detune long notes.
    EXPECT_EQ(0.0f, drift(0.5f, 22050));
    EXPECT_GT(drift(1.0f, 22050), drift(0.8f, 22050));
    EXPECT_GT(drift(0.8f, 22050), 0.0f);
    EXPECT_LT(drift(0.0f, 22050), 0.0f);
}

TEST(FMBassModulation, ExtremeSlopesStayFiniteAndBelowHalfTheRate) {
    for (const float slope : {0.0f, 1.0f}) {
        Rig rig;
        rig.instrument->setParameter(kPitchEnvSlope, slope);
        rig.noteOn(100);
        // Two seconds on a high note give the steepest slopes time to push the frequency as far as
        // it will go.
        rig.render(2 * 44100);
        const FMBassVoice& v = firstVoice(*rig.instrument);
        EXPECT_TRUE(std::isfinite(v.getFrequency()));
        EXPECT_LT(v.getFrequency(), 22050.0f);
        for (float s : rig.left)
            ASSERT_TRUE(std::isfinite(s));
        rig.noteOff(100, 0, 0x20);
        rig.instrument->setParameter(kPitchEnvSlopeRel, slope);
        rig.render(44100);
        // The rig's output is not cleared in between, so this pass covers the release together
        // with the held part.
        for (float s : rig.left)
            ASSERT_TRUE(std::isfinite(s));
    }
}

TEST(FMBassModulation, LegatoGlideOnlyForOverlappingNotes) {
    Rig rig;
    plainSound(*rig.instrument);
    rig.instrument->setParameter(kPolyphony, optionValue(kPolyphony, 0)); // Legato
    rig.instrument->setParameter(kGlideMode, optionValue(kGlideMode, 1)); // Legato
    // Note 60 lies 24 semitones below note 84, which is -ln 4, about -1.386.
    const float target = (60 - 84) * 0.057762265f;
    // Detached: no glide.
    rig.noteOn(48);
    rig.render(1024);
    // The key is up before the next note comes, so this is not legato, even though the first note
    // may still be in its release.
    rig.noteOff(48, 0, 0x20);
    rig.render(64);
    rig.noteOn(60);
    rig.render(64);
    EXPECT_NEAR(target, heldVoice(*rig.instrument).getGlidedPitch(), 1e-4f);
    // Overlapping: glides from the held note.
    rig.noteOff(60, 0, 0x20);
    // A full second lets the earlier note fade, so the overlapping case starts from a clean state.
    rig.render(44100);
    rig.noteOn(48);
    rig.render(1024);
    rig.noteOn(60);
    rig.render(64);
    const float glided = heldVoice(*rig.instrument).getGlidedPitch();
    // 0.05 is a little less than a semitone. The glide starts 12 semitones lower, so after 64
    // frames it must still be clearly on its way.
    EXPECT_LT(glided, target - 0.05f);
    rig.render(44100);
    EXPECT_NEAR(target, heldVoice(*rig.instrument).getGlidedPitch(), 1e-3f);
}

TEST(FMBassModulation, FreeLfoVoicesShareTheSynthPhaseAndTheWheelGatesIt) {
    Rig rig;
    rig.instrument->setParameter(kLFOTriggerMode, 0.0f); // Free
    rig.instrument->setParameter(kPolyphony, 1.0f);
    rig.noteOn(40);
    rig.render(1000);
    rig.noteOn(47);
    rig.render(777);
    const float synthPhase = rig.instrument->getSettings().synthLfo.phase;
    // The second voice started 1000 frames later. In Free mode it must still show the synth's
    // phase, so the start time of a note has no influence on its vibrato.
    EXPECT_NEAR(synthPhase, rig.instrument->getVoice(0).getLfo().phase, 1e-4f);
    EXPECT_NEAR(synthPhase, rig.instrument->getVoice(1).getLfo().phase, 1e-4f);
    // "LFO MW" on with the wheel at 0: no LFO anywhere.
    EXPECT_EQ(0.0f, rig.instrument->getVoice(0).getLfoValue());
    // MIDI controller 1 is the modulation wheel; opening it fully must let the running LFO through
    // to voices that are already sounding.
    rig.controller(1, 127, 0x40);
    rig.render(4000);
    EXPECT_NE(0.0f, rig.instrument->getVoice(0).getLfoValue());
}

// The library's division lengths count one beat per cycle for "1/8" (index 13): 2 Hz at 120 bpm.
TEST(FMBassModulation, SyncedOneBeatLfoVibratesAtTwoHertzAt120Bpm) {
    Rig rig;
    plainSound(*rig.instrument);
    rig.stream.setTempo(120.0);
    // The tempo is set on the stream first and prepare is run again after it. The plain settings
    // are then repeated, so the test does not depend on whether prepare keeps them.
    rig.instrument->prepare(&rig.stream);
    plainSound(*rig.instrument);
    // Sync goes on before the rate is written, because the rate row counts as a list of divisions
    // only while sync is on.
    rig.instrument->setParameter(kLFOSync, 1.0f);
    rig.instrument->setParameter(kLFORate, optionValue(kLFORate, 13)); // one beat a cycle
    // Takes the wheel out of the path; with the wheel at 0 the vibrato would otherwise stay
    // silent.
    rig.instrument->setParameter(kLFOMW, 0.0f);
    rig.instrument->setParameter(kLFOVibDep, 0.5f);
    rig.noteOn(48);
    std::vector<float> track;
    // 2 * 44100 / 64 gives 1378 readings, one for every 64 samples, which is ample for a 2 Hz
    // movement.
    for (int i = 0; i < 2 * 44100 / 64; ++i) {
        rig.render(64, 64);
        track.push_back(firstVoice(*rig.instrument).getFrequency());
    }
    const double mean = std::accumulate(track.begin(), track.end(), 0.0) / static_cast<double>(track.size());
    int crossings = 0;
    for (size_t i = 1; i < track.size(); ++i)
        crossings += (track[i - 1] < mean) != (track[i] < mean) ? 1 : 0;
    // Each vibrato cycle crosses the mean twice, so four cycles give 8 crossings. One more or less
    // may fall at the ends.
    EXPECT_NEAR(8, crossings, 1); // 2 Hz over 2 s: four cycles
}

TEST(FMBassModulation, RandomModulatorRunsAtTheControlRate) {
    Rig rig;
    rig.instrument->setParameter(kRandRate, 1.0f);
    rig.instrument->setParameter(kRandFiltDep, 1.0f);
    rig.noteOn(40);
    std::vector<int> changes;
    float last = firstVoice(*rig.instrument).getRandomValue();
    for (int i = 1; i <= 4096; ++i) {
        // Rendering single frames gives each change its exact sample number, which a larger step
        // would blur.
        rig.render(1, 1);
        const float value = firstVoice(*rig.instrument).getRandomValue();
        if (value != last)
            changes.push_back(i);
        last = value;
    }
    // Without enough changes the loop below would pass while checking little or nothing.
    ASSERT_GE(changes.size(), 5u);
    for (int at : changes)
        EXPECT_EQ(1, at % 32) << at; // ticks at samples 1, 33, 65, ...
    Rig fast(96000.0f);
    // The control period follows the sample rate, 32 * 96000 / 44100 cut to 69, so the ticks stay
    // close to the same length in time.
    EXPECT_EQ(69, fast.instrument->getSettings().controlPeriod);
}

} // namespace ZORV_TEST_FILE

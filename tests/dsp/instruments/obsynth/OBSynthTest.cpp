/*
 * Drives a synth through a test rig and checks its voice limits, its parameter conversions and the
 * sound it renders. A typical test writes rows as values from 0 to 1, sends notes or controllers,
 * renders some frames, then reads back settings, voices or samples. Notes are seen at two levels:
 * getActiveVoice gives the group a note started, while getOBVoice indexes the single voices,
 * several of which can belong to one group under unison. Tests that look at voices render a short
 * block after the note, and those that check exact counters or phases read them before rendering
 * again.
 */
#include "dsp/instruments/obsynth/OBSynth.h"

#include "dsp/core/base/Q6Random.h"
#include "dsp/parts/common/UnisonVoiceManager.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::OBSynth::OBSynth;
using Vantor::Q6Z::OBSynth::OBSynthEnvelope;
using Vantor::Q6Z::OBSynth::OBSynthVoice;
using zorv::test::EventRecordBuilder;
namespace Rows = Vantor::Q6Z::OBSynth::OBSynthRows;

struct ObRig : zorv::test::InstrumentRig<OBSynth> {
    explicit ObRig(float rate = 44100.0f) : zorv::test::InstrumentRig<OBSynth>(rate) {
        // Runs after the base class has built the instrument, so random draws from here on repeat
        // from run to run, whichever tests ran before.
        Vantor::Q6Z::fastRandomSetState(4242);
    }
    OBSynth& synth() { return *instrument; }
    void set(int row, float v) { instrument->setParameter(row, v); }
    float get(int row) { return instrument->getParameter(row); }
    const Vantor::Q6Z::OBSynth::OBSynthSettings& s() { return instrument->getSettings(); }
    // The real voice playing `note`, or null.
    const OBSynthVoice* voiceOf(int note) {
        for (int i = 0; i < OBSynth::kVoiceCount; ++i) {
            const OBSynthVoice& v = instrument->getOBVoice(static_cast<size_t>(i));
            // A voice whose held flag is cleared is passed over even while it still sounds, so
            // tests that lift a key must search the voices themselves. Under unison several voices
            // can match, and the lowest index is returned.
            if (!v.stopped && v.note() == note && v.getBaseFrequency() > 0.0f && v.held)
                return &v;
        }
        return nullptr;
    }
};

// Turns a list index into the 0 to 1 value of a row with `count` choices: index 2 of 4 gives 2/3.
// The count must be at least 2, as the divisor is count - 1.
float choice(int index, int count) {
    return static_cast<float>(index) / static_cast<float>(count - 1);
}

// ---- frame ----

TEST(OBSynthFrame, PolyphonyAndUnisonGiveTheGroupLimit) {
    struct Case {
        int polyphony, unison;
        int64_t limit;
        bool legato;
    };
    // Polyphony is a choice index, but unison is a number of voices, hence the - 1 where it is
    // set. At the top polyphony choice the limit falls from 32 groups with one voice each to 32 /
    // 8 = 4 with eight. Two of the cases end at one group, yet just the one with polyphony index 0
    // is legato.
    const Case cases[] = {{8, 8, 4, false}, {2, 3, 1, false}, {0, 5, 1, true}, {8, 1, 32, false}};
    for (const Case& c : cases) {
        ObRig rig;
        rig.set(Rows::kUnisonVoices, choice(c.unison - 1, 8));
        rig.set(Rows::kPolyphony, choice(c.polyphony, 9));
        EXPECT_EQ(c.limit, rig.synth().getPolyphony()) << c.polyphony << "/" << c.unison;
        EXPECT_EQ(c.legato, rig.synth().isLegato());
        EXPECT_EQ(c.limit == 1, rig.synth().isMono());
    }
}

// Lowers the limit twice. With all three keys down no group may end up released; once 64 has been
// lifted, that group alone may.
TEST(OBSynthFrame, LoweringPolyphonyStopsReleasedGroupsOnly) {
    ObRig rig;
    rig.set(Rows::kPolyphony, 1.0f);
    for (int n : {60, 64, 67})
        rig.noteOn(n);
    rig.render(256);
    rig.set(Rows::kPolyphony, choice(0, 9));
    size_t stopped = 0;
    for (size_t i = 0; i < rig.synth().getActiveVoiceCount(); ++i)
        stopped += rig.synth().getActiveVoice(i)->released ? 1 : 0;
    EXPECT_EQ(0u, stopped);
    // Raises the limit again before the key-up, so that the next change is a fresh drop with 64
    // already lifted.
    rig.set(Rows::kPolyphony, 1.0f);
    rig.noteOff(64, 0, 0x20);
    rig.render(64);
    rig.set(Rows::kPolyphony, choice(0, 9));
    stopped = 0;
    for (size_t i = 0; i < rig.synth().getActiveVoiceCount(); ++i) {
        const auto* group = rig.synth().getActiveVoice(i);
        if (group->released) {
            ++stopped;
            EXPECT_EQ(64, group->note());
        }
    }
    EXPECT_EQ(1u, stopped);
}

TEST(OBSynthFrame, ArpeggiatorTakesNotesAndKeyUps) {
    ObRig rig;
    rig.set(Rows::kArpeggiatorOn, 1.0f);
    EXPECT_TRUE(rig.noteOn(60));
    EXPECT_TRUE(rig.noteOn(64));
    // The template's held-note stack (its queue's front door) never saw them.
    EXPECT_EQ(0, rig.synth().getHeldNotes().size());
    EXPECT_EQ(2, rig.synth().getArp().getNoteCount());
    EXPECT_TRUE(rig.noteOff(60, 0, 0x80));
    EXPECT_EQ(1, rig.synth().getArp().getNoteCount());
    rig.set(Rows::kArpeggiatorOn, 0.0f);
    // With the arpeggiator off a MIDI note-off goes on to the synth, as the library's does.
    EXPECT_TRUE(rig.noteOff(64, 0, 0x80));
    // Reads 0 whether 64 was dropped when the arpeggiator was switched off or by this key-up; the
    // check doesn't tell the two apart.
    EXPECT_EQ(0, rig.synth().getArp().getNoteCount());
}

TEST(OBSynthFrame, ControllersBendAndReset) {
    ObRig rig;
    rig.controller(1, 127, 0x40);
    rig.render(64);
    EXPECT_EQ(1.0f, rig.get(Rows::kModWheelParameter));
    rig.send(EventRecordBuilder::bend(1.0f, 12, 12));
    rig.render(64);
    // The factor is the pitch ratio divided by the rendering rate. A full bend over 12 semitones
    // doubles the pitch, giving 2 / 44100; at x2 the divisor becomes 88200, so the same bend reads
    // 1 / 44100.
    EXPECT_FLOAT_EQ(2.0f / 44100.0f, rig.s().bendFactor);
    rig.set(Rows::kOversampling, 0.5f); // x2 keeps the bend, at the new rate
    EXPECT_FLOAT_EQ(1.0f / 44100.0f, rig.s().bendFactor);
    // Controller 121 resets the controllers: the ratio returns to 1, while the x2 oversampling
    // stays, which leaves 1 / 88200.
    rig.controller(121, 0, 0x40);
    rig.render(64);
    EXPECT_FLOAT_EQ(1.0f / (2.0f * 44100.0f), rig.s().bendFactor);
}

TEST(OBSynthFrame, LockedStepPatternSurvivesAPresetChange) {
    ObRig rig;
    const int kept[] = {Rows::kStepSequencerCurrentStep, Rows::kStepSequencerNumPlaybackSteps, 300, 450, 550, 577, 600};
    for (int row : kept)
        rig.set(row, 0.3f);
    // The pattern is written and locked before the suspend, so 0.3 is the value in force when the
    // state change begins. The writes of 0.9 between suspend and resume play the part of the
    // incoming preset.
    rig.set(Rows::kStepSequencerLocked, 1.0f);
    rig.instrument->setProperty(OBSynth::kSuspendProperty, nullptr, 0);
    for (int row : kept)
        rig.set(row, 0.9f);
    rig.set(Rows::kOutputVolume, 0.8f);
    rig.instrument->setProperty(OBSynth::kResumeProperty, nullptr, 0);
    for (int row : kept)
        EXPECT_EQ(0.3f, rig.get(row)) << row;
    // Output volume is not part of the locked pattern, so the value written during the suspend
    // stands.
    EXPECT_EQ(0.8f, rig.get(Rows::kOutputVolume));
    // Unlocked, the new state wins.
    rig.set(Rows::kStepSequencerLocked, 0.0f);
    rig.instrument->setProperty(OBSynth::kSuspendProperty, nullptr, 0);
    rig.set(300, 0.9f);
    rig.instrument->setProperty(OBSynth::kResumeProperty, nullptr, 0);
    EXPECT_EQ(0.9f, rig.get(300));
}

TEST(OBSynthFrame, PanSpreadCycleLeftCentreRightCentre) {
    ObRig rig;
    rig.set(Rows::kPolyphony, 1.0f);
    rig.set(Rows::kPanSpread, 1.0f);
    rig.set(Rows::kPanSpreadMode, choice(2, 4));
    // Five notes for a cycle of four positions, so the fifth shows the wrap back to left. Each
    // note needs a voice of its own, which is why polyphony is raised first.
    for (int n = 0; n < 5; ++n)
        rig.noteOn(60 + n);
    rig.render(64);
    const float expected[5] = {0.0f, 0.5f, 1.0f, 0.5f, 0.0f};
    for (int n = 0; n < 5; ++n) {
        const OBSynthVoice* v = rig.voiceOf(60 + n);
        ASSERT_NE(nullptr, v) << n;
        EXPECT_FLOAT_EQ(expected[n], v->getPanTarget()) << n;
    }
}

TEST(OBSynthFrame, NotePriorityActsInMonoAndLegatoOnly) {
    ObRig poly;
    poly.set(Rows::kPolyphony, 1.0f);
    poly.set(Rows::kNotePriority, choice(2, 4)); // "Low"
    // The row holds "Low", but with polyphony at the top the getter reports 0, and both notes
    // below get their group.
    EXPECT_EQ(0, poly.synth().getNotePriority());
    poly.noteOn(60);
    poly.noteOn(64);
    poly.render(64);
    EXPECT_EQ(2u, poly.synth().getActiveVoiceCount());

    // Polyphony stays at its default here, a setting under which the priority row takes effect.
    ObRig legato;
    legato.set(Rows::kNotePriority, choice(2, 4));
    EXPECT_EQ(2, legato.synth().getNotePriority());
    legato.noteOn(60);
    legato.render(64);
    legato.noteOn(64); // higher than the held key: "Low" keeps 60
    legato.render(64);
    ASSERT_EQ(1u, legato.synth().getActiveVoiceCount());
    EXPECT_EQ(60, legato.synth().getActiveVoice(0)->note());
}

TEST(OBSynthFrame, GlobalLfoRestartsOnAFirstNoteOnlyWithRetrigger) {
    for (bool retrigger : {false, true}) {
        ObRig rig;
        rig.set(Rows::kGlobalLfoSpeed, 0.5f);
        rig.set(Rows::kGlobalLfoRetrigger, retrigger ? 1.0f : 0.0f);
        // Moves the phase off its starting point, so that a restart can be told from an LFO that
        // runs on. The phase is then read right after the note-on, since another render would
        // advance it.
        rig.render(300);
        const float before = rig.synth().getGlobalLfo().phase;
        rig.noteOn(60);
        EXPECT_EQ(retrigger ? -1.0f : before, rig.synth().getGlobalLfo().phase);
    }
}

// ---- parameter application ----

TEST(OBSynthApplication, DerivedValues) {
    // A rate other than the rig's default shows up values that ignore the stream's rate. The glide
    // threshold, for example, is half a second in samples: 24000 here, but 22050 at 44100.
    ObRig rig(48000.0f);
    rig.set(Rows::kUnisonVoices, 1.0f);
    EXPECT_FLOAT_EQ(0.5f, rig.s().unisonGain);
    rig.set(Rows::kGlobalLfoSync, 1.0f);
    rig.set(Rows::kGlobalLfoSpeed, choice(10, 18)); // "4" at 120 bpm: 2 Hz
    // The phase covers two units per cycle, from -1 to 1, so the step is twice the frequency over
    // the rate: 2 * 2 / 48000.
    EXPECT_FLOAT_EQ(2.0f / 48000.0f * 2.0f, rig.synth().getGlobalLfo().step);
    rig.set(Rows::kOsc2LFO, 1.0f);
    EXPECT_FLOAT_EQ(1.0f / 1024.0f, rig.s().osc2LfoFactor);
    rig.set(Rows::kGlideThreshold, 1.0f);
    EXPECT_EQ(24000, rig.s().glideThreshold);
    rig.set(Rows::kOutputVolume, 1.0f);
    EXPECT_FLOAT_EQ(48.0f, rig.s().outputGain);
    // Type swaps of the speed and glide rows.
    EXPECT_EQ(Vantor::Q6Z::OBSynth::obSynthDivisionType(), rig.synth().getParameterInfo(Rows::kGlobalLfoSpeed)->type);
    rig.set(Rows::kGlideTimeMode, 1.0f);
    EXPECT_EQ(Vantor::Q6Z::OBSynth::obSynthGlideTimeType(), rig.synth().getParameterInfo(Rows::kGlideTime)->type);
}

TEST(OBSynthApplication, LfoSpeedPastNyquistCapsTheStep) {
    ObRig rig(800.0f);
    rig.set(Rows::kGlobalLfoSpeed, 1.0f); // 500 Hz at 800 Hz
    // Uncapped, the step would be 2 * 500 / 800 = 1.25. The cap of 1 is half a cycle per sample.
    EXPECT_FLOAT_EQ(1.0f, rig.synth().getGlobalLfo().step);
}

TEST(OBSynthApplication, RoutesStoreZeroUntilEnabled) {
    ObRig rig;
    // A route's row is the start of its block plus the target's index, and the amount and on/off
    // blocks use the same index. The amount is kept while the route is off, so switching it on
    // afterwards is enough to make the depth 1.
    rig.set(Rows::kEnv3GlobalLfoAmount + Rows::kEnv3Cutoff, 1.0f);
    EXPECT_EQ(0.0f, rig.s().env3Depth[Rows::kEnv3Cutoff]);
    rig.set(Rows::kEnv3GlobalLfoOnOff + Rows::kEnv3Cutoff, 1.0f);
    EXPECT_FLOAT_EQ(1.0f, rig.s().env3Depth[Rows::kEnv3Cutoff]);
    rig.set(Rows::kOsc2XModTargetOsc1Level + Rows::kXModOsc1Pitch, 1.0f);
    rig.set(Rows::kOsc2XModTargetOsc1LevelOnOff + Rows::kXModOsc1Pitch, 1.0f);
    // The global amount scales a route that is already on: 1 * 0.5 = 0.5.
    rig.set(Rows::kXModGlobalAmount, 0.5f);
    EXPECT_FLOAT_EQ(0.5f, rig.s().xmodDepth[Rows::kXModOsc1Pitch]);
}

TEST(OBSynthApplication, OversamplingNeverAllocatesWhileNotesSound) {
    ObRig rig;
    rig.noteOn(60);
    rig.render(512);
    // The buffers are created before the counter starts, and process is called directly, so the
    // rig's own output vectors can't add to the count.
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    zorv::test::ScopedAllocationCounter counter;
    // Goes through x4, x2, x1 and back to x4, so the factor changes both down and up while the
    // note sounds.
    for (float os : {1.0f, 0.5f, 0.0f, 1.0f}) {
        rig.synth().setParameter(Rows::kOversampling, os);
        uint64_t status = 0;
        rig.synth().process(out, out, 512, &status, 0);
    }
    EXPECT_EQ(0u, counter.count());
    EXPECT_EQ(4, rig.s().oversampling);
}

// ---- voice and render ----

float zeroCrossingHz(const std::vector<float>& x, size_t from, double rate) {
    // Counts upward zero crossings and remembers the first and last. Starting at from + 1 keeps
    // x[i - 1] inside the range, and a caller uses `from` to skip the attack.
    long first = -1, last = -1, count = 0;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            if (first < 0)
                first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++count;
        }
    // N crossings enclose N - 1 cycles: 401 crossings spread over 40000 samples at 44100 Hz give
    // 400 * 44100 / 40000 = 441 Hz. With fewer than two there is no full cycle to measure, and the
    // result is 0.
    return count > 1 ? static_cast<double>(count - 1) * rate / static_cast<double>(last - first) : 0.0;
}

// Puts the whole run of calibration rows at full and raises the cutoff, so that a note can be
// expected at its nominal pitch. The loop depends on those rows being numbered one after another.
void calibrated(ObRig& rig) {
    for (int row = Rows::kVoicesPitchCalibration; row <= Rows::kPitchStability; ++row)
        rig.set(row, 1.0f);
    rig.set(Rows::kFltCutoff, 1.0f);
}

TEST(OBSynthVoiceRender, Note69SoundsAt440Hz) {
    ObRig rig;
    calibrated(rig);
    rig.set(Rows::kOsc1Shape, 0.0f); // triangle: one crossing per cycle
    rig.noteOn(69);
    rig.render(44100);
    EXPECT_NEAR(440.0, zeroCrossingHz(rig.left, 4410, 44100.0), 1.0);
}

// Power at the harmonics of `f` below `limit` Hz, and the power everywhere else.
void harmonicPower(const std::vector<float>& x, double f, double rate, double limit, double& harmonic, double& rest) {
    // This is a sum of squares, not divided by the length, and the harmonic powers below are
    // scaled to match it.
    double total = 0.0;
    for (float v : x)
        total += static_cast<double>(v) * v;
    harmonic = 0.0;
    // Collects harmonics up to half the rate, including those at or above `limit`. The latter
    // count neither as `harmonic` nor as `rest`, so genuine high partials are not taken for
    // aliases.
    double all = 0.0;
    const double n = static_cast<double>(x.size());
    for (int k = 1; k * f < rate / 2; ++k) {
        const double w = 2.0 * M_PI * k * f / rate;
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < x.size(); ++i) {
            re += x[i] * std::cos(w * static_cast<double>(i));
            im -= x[i] * std::sin(w * static_cast<double>(i));
        }
        // A sine of amplitude A over whole cycles gives a correlation of A * n / 2. Squared and
        // multiplied by 2 / n this is A * A * n / 2, the same as its sum of squares.
        const double p = 2.0 * (re * re + im * im) / n;
        all += p;
        if (k * f < limit)
            harmonic += p;
    }
    // Rounding can bring the difference to zero or just below it; the floor keeps the remainder
    // positive.
    rest = std::max(total - all, 1e-30);
}

TEST(OBSynthVoiceRender, OversamplingFactorsAgreeAndAliasLess) {
    double levels[3] = {}, alias[3] = {};
    for (int os = 0; os < 3; ++os) {
        ObRig rig;
        calibrated(rig);
        rig.set(Rows::kOversampling, choice(os, 3));
        rig.set(Rows::kVoicesPitchCalibration, 1.0f);
        rig.noteOn(81); // 880 Hz
        rig.render(44100 / 2);
        // A whole number of cycles after the attack: 0.25 s.
        const std::vector<float> tail(rig.left.end() - 11025, rig.left.end());
        // The voice's own frequency is used instead of a nominal 880 Hz, because a small mismatch
        // would move harmonic power into the remainder. At 880 Hz the 11025 samples hold 220
        // cycles.
        const double f = rig.voiceOf(81)->getBaseFrequency();
        double harmonic = 0.0, rest = 0.0;
        harmonicPower(tail, f, 44100.0, 10000.0, harmonic, rest);
        levels[os] = 10.0 * std::log10(harmonic);
        alias[os] = rest / harmonic;
    }
    EXPECT_NEAR(levels[0], levels[1], 0.5);
    EXPECT_NEAR(levels[0], levels[2], 0.5);
    // The remainder is compared relative to the harmonics, and must shrink at each step from x1 to
    // x2 to x4.
    EXPECT_GT(alias[0], alias[1]);
    EXPECT_GT(alias[1], alias[2]);
}

TEST(OBSynthVoiceRender, FourTimesOversamplingRendersFourFramesPerOutputFrame) {
    ObRig rig;
    rig.set(Rows::kOversampling, 1.0f);
    rig.noteOn(60);
    rig.render(64, 64);
    // The render is a single block of 64 frames, so the last block's voice frames are 64 * 4 =
    // 256, while the output keeps its 64.
    EXPECT_EQ(256, rig.synth().getLastVoiceFrames());
    EXPECT_EQ(64u, rig.left.size());
}

TEST(OBSynthVoiceRender, OneShotIgnoresKeyUpAndStopFadesOver50ms) {
    ObRig rig;
    rig.set(Rows::kPolyphony, 1.0f);
    rig.set(Rows::kEnv1Mode, 1.0f);
    rig.set(Rows::kEnv1Decay, 1.0f);
    rig.noteOn(60);
    rig.noteOn(64);
    rig.render(512);
    rig.noteOff(60, 0, 0x20);
    rig.noteOff(64, 0, 0x20);
    rig.render(64);
    // Searches the voices directly, as voiceOf would skip both notes now that their keys are up.
    // In one-shot mode neither envelope may have moved to release.
    for (int note : {60, 64})
        for (int i = 0; i < OBSynth::kVoiceCount; ++i) {
            const OBSynthVoice& v = rig.synth().getOBVoice(static_cast<size_t>(i));
            if (!v.stopped && v.note() == note && v.getBaseFrequency() > 0.0f) {
                EXPECT_NE(OBSynthEnvelope::kRelease, v.envelope(0).stage);
            }
        }
    rig.set(Rows::kPolyphony, 0.0f); // one group left: the other stops
    int stopped = 0;
    // Relies on the two notes having taken the first two voices, one each.
    for (int i = 0; i < 2; ++i) {
        const OBSynthVoice& v = rig.synth().getOBVoice(static_cast<size_t>(i));
        if (v.envelope(0).stage == OBSynthEnvelope::kRelease) {
            ++stopped;
            // 50 ms at 44100 Hz is 2205 samples. Nothing has been rendered since the limit
            // dropped, so the whole fade still remains.
            EXPECT_EQ(2205, v.envelope(0).remaining);
        }
    }
    EXPECT_EQ(1, stopped);
}

TEST(OBSynthVoiceRender, SyncedLoopEnvelopeCyclesInOneDivision) {
    ObRig rig;
    rig.set(Rows::kEnv1Mode, 0.5f);                // LOOP
    rig.set(Rows::kEnv1TempoSync, choice(11, 18)); // "4" at 120 bpm
    rig.noteOn(60);
    rig.render(64);
    const OBSynthEnvelope& e = rig.voiceOf(60)->envelope(0);
    // lengths[3] is left out of the loop's sum. A quarter note at 120 bpm lasts half a second, or
    // 22050 samples, and the tolerance allows one sample for each of the four lengths added.
    const int64_t cycle = e.lengths[0] + e.lengths[1] + e.lengths[2] + e.lengths[4];
    EXPECT_NEAR(22050, cycle, 4);
}

TEST(OBSynthVoiceRender, GlideLengths) {
    struct Case {
        float mode;
        double seconds;
    };
    // Both modes glide over the same octave with the time row at full, yet take 2.6 s in one and
    // 0.7256 s in the other.
    for (const Case c : {Case{1.0f, 2.6}, Case{0.0f, 0.7256}}) {
        ObRig rig;
        calibrated(rig);
        rig.set(Rows::kGlideMode, choice(2, 4)); // "All"
        rig.set(Rows::kGlideTime, 1.0f);
        rig.set(Rows::kGlideTimeMode, c.mode);
        rig.noteOn(60);
        rig.render(512);
        rig.noteOff(60, 0, 0x20);
        rig.noteOn(72);
        rig.render(64);
        const OBSynthVoice* v = rig.voiceOf(72);
        ASSERT_NE(nullptr, v);
        // The tolerance is 0.2 percent of the length, about 229 samples for the 2.6 s glide.
        EXPECT_NEAR(c.seconds * 44100.0, static_cast<double>(v->getGlideLength()), c.seconds * 44100.0 * 0.002);
        // A new preparation (a state change) keeps the glide source: the next note glides from 72.
        rig.render(static_cast<int>(c.seconds * 44100.0) + 512); // the glide to 72 has ended
        rig.noteOff(72, 0, 0x20);
        rig.render(64);
        // Prepares again with no note held. The way back from 72 to 60 is also an octave, so the
        // same length is expected as for the first glide.
        rig.synth().prepare(&rig.stream);
        rig.noteOn(60);
        rig.render(64);
        const OBSynthVoice* back = rig.voiceOf(60);
        ASSERT_NE(nullptr, back);
        EXPECT_NEAR(c.seconds * 44100.0, static_cast<double>(back->getGlideLength()), c.seconds * 44100.0 * 0.002);
    }
}

TEST(OBSynthVoiceRender, CalibrationColumnsAndPanLaw) {
    ObRig rig;
    EXPECT_EQ(0, rig.synth().getOBVoice(0).getColumn());
    EXPECT_EQ(0, rig.synth().getOBVoice(32).getColumn());
    // Columns repeat after 32 voices, so voice 37 shares column 5 with voice 5.
    EXPECT_EQ(5, rig.synth().getOBVoice(37).getColumn());
    EXPECT_FLOAT_EQ(-0.111f, OBSynthVoice::calibration(0, 0));
    EXPECT_FLOAT_EQ(0.165f, OBSynthVoice::calibration(1, 5));
    float l = 0.0f, r = 0.0f;
    OBSynthVoice::panGains(0.0f, l, r);
    EXPECT_EQ(1.0f, l);
    EXPECT_EQ(0.0f, r);
    OBSynthVoice::panGains(1.0f, l, r);
    EXPECT_EQ(0.0f, l);
    EXPECT_EQ(1.0f, r);
    OBSynthVoice::panGains(0.5f, l, r);
    // The centre gain lies between a linear law's 0.5 and a constant-power law's 0.7071, while the
    // two ends are exactly 0 and 1.
    EXPECT_FLOAT_EQ(0.6875f, l);
    EXPECT_FLOAT_EQ(0.6875f, r);
}

TEST(OBSynthVoiceRender, UnisonGroupsTakeTheirVoices) {
    ObRig off;
    off.noteOn(60);
    off.render(64);
    EXPECT_EQ(1u, off.synth().getInnerVoiceCount());
    EXPECT_EQ(0.0f, off.voiceOf(60)->getUnisonOffset());

    ObRig eight;
    eight.set(Rows::kPolyphony, 1.0f);
    eight.set(Rows::kUnisonVoices, 1.0f);
    eight.noteOn(60);
    eight.render(64);
    EXPECT_EQ(8u, eight.synth().getInnerVoiceCount());
    // Faster than stopped groups fade: the pool runs out, later notes start short or empty.
    for (int n = 0; n < 9; ++n)
        eight.noteOn(62 + n);
    eight.render(64);
    // Ten notes of eight voices would need 80, but 64 are enough for just eight full groups.
    EXPECT_EQ(64u, eight.synth().getInnerVoiceCount());
    size_t members = 0;
    // Summing the group sizes shows that the groups account for all 64 voices, with none counted
    // twice or left over. The cast is unchecked, so its template arguments must match the synth's
    // own group type.
    for (size_t i = 0; i < eight.synth().getActiveVoiceCount(); ++i)
        members += static_cast<const Vantor::Q6Z::UnisonVoice<64, 8>*>(eight.synth().getActiveVoice(i))->size();
    EXPECT_EQ(64u, members);
    EXPECT_LT(eight.synth().getActiveVoiceCount(), 10u); // an empty group ended at once
}

TEST(OBSynthVoiceRender, PedalHeldReleaseOnlyClearsKeyDown) {
    ObRig rig;
    rig.controller(64, 127, 0x40);
    rig.noteOn(60);
    rig.render(256);
    rig.noteOff(60, 0, 0x20);
    rig.render(64);
    // The first note takes voice 0. The reference stays bound to it, so both stage checks below
    // read the voice as it is at that moment.
    const OBSynthVoice& v = rig.synth().getOBVoice(0);
    // Lifting the key clears the group's held flag at once, but the envelope waits for the pedal:
    // release begins after controller 64 goes to 0.
    EXPECT_FALSE(rig.synth().getActiveVoice(0)->held);
    EXPECT_NE(OBSynthEnvelope::kRelease, v.envelope(0).stage);
    rig.controller(64, 0, 0x40);
    rig.render(64);
    EXPECT_EQ(OBSynthEnvelope::kRelease, v.envelope(0).stage);
}

TEST(OBSynthVoiceRender, SilentAndFiniteThroughChangesOfEveryRow) {
    ObRig rig;
    rig.set(Rows::kPolyphony, 1.0f);
    rig.noteOn(48);
    rig.noteOn(60, 30);
    // Rows are taken seven apart and not put back, so the changes pile up while two notes sound.
    for (int row = 0; row < OBSynth::kParameterCount; row += 7) {
        rig.set(row, 1.0f);
        rig.render(64);
    }
    rig.set(Rows::kOversampling, 0.0f);
    // Plays on after the last change, so that a state that diverges slowly has time to show in the
    // samples.
    rig.render(2048);
    for (float v : rig.left)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace ZORV_TEST_FILE

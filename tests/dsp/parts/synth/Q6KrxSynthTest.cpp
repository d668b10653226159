// The voice-managed synth template, measured on the example synth's rendered audio and voices:
// voice grants, sample-accurate note-on and note-off, mono legato and return, repeated-note
// modes, the controller repeat filter, the sustain pedal, suspend and resume, prepare, cost
// accounting, the steal with declick, the caller's record left untouched, and the voices a
// lowered polyphony stops.
#include "dsp/parts/synth/Q6KrxSynth.h"

#include "tests/dsp/parts/synth/KrxSynthTestRig.h"
#include "tests/support/TestFileNamespace.h"
#include <cmath>
#include <gtest/gtest.h>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::krxRecord;
using zorv::test::KrxSynthRig;

// Property ids sent without data: in these tests the first suspends the synth and the second
// resumes it.
constexpr uint64_t kKrxOpbs = static_cast<uint64_t>(fourCharCode("opbs"));
constexpr uint64_t kKrxOpas = static_cast<uint64_t>(fourCharCode("opas"));

class KrxControllerCounter : public Q6KrxSynthDemo {
public:
    using Q6KrxSynthDemo::Q6KrxSynthDemo;
    int controllers = 0;

protected:
    // The base handler is not called, so the count is the only effect; it shows how many
    // controller events got past the repeat filter.
    void onController(const Q6MIDICC&) noexcept override { ++controllers; }
};

// The example's sample for phase p, level and volume.
float krxWave(double p, double level, double volume) {
    // The cubic is zero at phases 0, 0.5 and 1. Its extremes, near 0.211 and 0.789, are about
    // 0.0481 in size, which the factor scales to 0.5 before level and volume. The phase is not
    // wrapped here, so callers must keep it between 0 and 1.
    return static_cast<float>((1.0 - p) * p * (0.5 - p) * 10.3923 * level * volume);
}

// Gives the first match in the order of the active list, or null when no active voice plays the
// note. A caller that uses the result directly must know that the voice has not finished yet.
const Q6KrxSynthVoiceBase* krxVoiceOn(const Q6KrxSynthDemo& synth, int note) {
    for (size_t i = 0; i < synth.getActiveVoiceCount(); ++i)
        if (synth.getActiveVoice(i)->note() == note)
            return synth.getActiveVoice(i);
    return nullptr;
}

TEST(KrxSynthTemplate, NoteOnsNeedAGrantingObserver) {
    KrxSynthRig<> none(44100.0f, 64, false);
    EXPECT_FALSE(none.noteOn(60));
    none.render(64);
    EXPECT_EQ(0u, none.synth.getActiveVoiceCount());

    KrxSynthRig<> denied;
    denied.observer->grant = false;
    EXPECT_FALSE(denied.noteOn(60));
    denied.render(64);
    EXPECT_EQ(0u, denied.synth.getActiveVoiceCount());
    // Event 5 is the notice that takes a voice's cost, so a refused start must not send it.
    EXPECT_EQ(0, denied.observer->count(5));
}

TEST(KrxSynthTemplate, NoteOnAndOffActAtTheirSamples) {
    KrxSynthRig<> rig(44100.0f, 64);
    ASSERT_TRUE(rig.noteOn(69, 10));
    ASSERT_TRUE(rig.noteOff(69, 30));
    rig.render(64);
    const double rate = 44100.0;
    const double increment = 440.0 / rate;
    for (int i = 0; i < 64; ++i) {
        float expected = 0.0f;
        if (i >= 10) {
            // Sample 30 itself is still at full level; the release takes 1/44100 off each sample
            // after it, so sample 31 is the first one lower.
            const double level = i <= 30 ? 1.0 : 1.0 - (i - 30) / rate;
            // The phase starts at 0 on the note's own sample. At sample 63 it is 53 * 0.00998,
            // about 0.53, so no wrap is needed within this block.
            expected = krxWave((i - 10) * increment, level, 0.5);
        }
        ASSERT_NEAR(expected, rig.left[static_cast<size_t>(i)], 2e-6) << "sample " << i;
        ASSERT_EQ(rig.left[static_cast<size_t>(i)], rig.right[static_cast<size_t>(i)]);
    }
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(0.0f, rig.left[static_cast<size_t>(i)]);
    }
    // The level has already stepped on for the next sample, 64, which is 34 samples after the
    // note-off.
    EXPECT_NEAR(1.0 - 34.0 / rate, rig.synth.getActiveVoice(0)->getLevel(), 1e-6);
}

TEST(KrxSynthTemplate, MonoLegatoRepitchesAndReturnsWithoutANoteOff) {
    KrxSynthRig<> rig;
    rig.synth.setParameter(Q6KrxSynthDemo::kPolyphony, 0.0f); // "Mono"
    ASSERT_EQ(1, rig.synth.getPolyphony());
    rig.noteOn(60);
    rig.render(64);
    rig.noteOn(64);
    rig.render(64);
    ASSERT_EQ(1u, rig.synth.getActiveVoiceCount());
    // The reference is kept for the rest of the test, so the later checks prove that this one
    // voice is retuned and not replaced.
    const auto& voice = static_cast<const Q6KrxSynthDemo::Voice&>(*rig.synth.getActiveVoice(0));
    EXPECT_EQ(64, voice.note());
    EXPECT_NEAR(440.0 * std::exp2((64 - 69) / 12.0) / 44100.0, voice.getIncrement(), 1e-9);
    // Key 60 is still down, so the voice goes back to it: the pitch falls from about 329.6 Hz to
    // 261.6 Hz and no release begins. Only the note-off for 60 further down, with no key left,
    // lets the level fall.
    rig.noteOff(64);
    rig.render(64);
    ASSERT_EQ(1u, rig.synth.getActiveVoiceCount());
    EXPECT_EQ(60, voice.note());
    EXPECT_NEAR(440.0 * std::exp2((60 - 69) / 12.0) / 44100.0, voice.getIncrement(), 1e-9);
    EXPECT_EQ(1.0f, voice.getLevel()) << "no note-off: the level holds";
    rig.noteOff(60);
    rig.render(64);
    EXPECT_LT(voice.getLevel(), 1.0f);
}

TEST(KrxSynthTemplate, RepeatedNoteModes) {
    struct Case {
        float mode;
        size_t voices;
        bool firstSounds;
    };
    // Retrigger: the running voice restarts; Steal: it stops and another starts; PileUp: both.
    for (const Case c : {Case{1.0f, 1, true}, Case{0.5f, 2, false}, Case{0.0f, 2, true}}) {
        SCOPED_TRACE(c.mode);
        KrxSynthRig<> rig;
        // Room for eight voices keeps the polyphony limit out of the way, so the voice counts
        // depend on the repeat mode alone.
        rig.synth.setParameter(Q6KrxSynthDemo::kPolyphony, 1.0f); // 8
        rig.synth.setParameter(Q6KrxSynthDemo::kRepeatedNotes, c.mode);
        ASSERT_EQ(8, rig.synth.getPolyphony());
        rig.noteOn(60);
        rig.render(100);
        const Q6KrxSynthVoiceBase* first = rig.synth.getActiveVoice(0);
        // After 100 samples of note 60 the phase is about 0.593. One more sample adds about 0.006
        // without wrapping, so a plain greater-than can tell a phase that runs on from one that
        // was reset.
        const float phase = static_cast<const Q6KrxSynthDemo::Voice*>(first)->getPhase();
        rig.noteOn(60);
        // One frame is enough for the queued note-on to act. In the steal case it is also too
        // short for the stopped voice to fade out, so that voice is still active but no longer
        // sounding.
        rig.render(1);
        EXPECT_EQ(c.voices, rig.synth.getActiveVoiceCount());
        EXPECT_EQ(c.firstSounds, first->isSounding());
        if (c.voices == 1) {
            EXPECT_GT(static_cast<const Q6KrxSynthDemo::Voice*>(first)->getPhase(), phase) << "phase runs on";
            EXPECT_EQ(1.0f, first->getLevel());
        }
    }
}

TEST(KrxSynthTemplate, ARepeatedControllerValueReachesTheSynthOnce) {
    KrxSynthRig<KrxControllerCounter> rig;
    rig.controller(7, 100, 3);
    rig.controller(7, 100, 9);
    rig.render(64);
    EXPECT_EQ(1, rig.synth.controllers);
    // The filter remembers the value across blocks, not just within one.
    rig.controller(7, 100);
    rig.render(64);
    EXPECT_EQ(1, rig.synth.controllers);
    rig.synth.updateVoices(); // clears the repeat filter
    rig.controller(7, 100);
    rig.render(64);
    EXPECT_EQ(2, rig.synth.controllers);
}

TEST(KrxSynthTemplate, PedalHoldsAReleasedNoteUntilItLifts) {
    KrxSynthRig<> rig;
    rig.controller(64, 127);
    rig.noteOn(60, 1);
    rig.noteOff(60, 20);
    rig.render(512);
    ASSERT_EQ(1u, rig.synth.getActiveVoiceCount());
    EXPECT_EQ(1.0f, rig.synth.getActiveVoice(0)->getLevel());
    // The pedal lifts at sample 0 of the next block, so the release that was held back runs for
    // all 512 samples: 1 - 512 / 44100 is about 0.988.
    rig.controller(64, 0);
    rig.render(512);
    EXPECT_NEAR(1.0 - 512.0 / 44100.0, rig.synth.getActiveVoice(0)->getLevel(), 1e-4);
}

TEST(KrxSynthTemplate, SuspendedOutputFadesAndValuesApplyAtResume) {
    KrxSynthRig<> rig;
    rig.noteOn(69);
    rig.render(37);
    // Has to be read now, because the next render() overwrites the buffer. After 37 samples the
    // phase is near 0.36, where the wave is not zero, so there is something to fade from.
    const float lastLeft = rig.left.back();
    ASSERT_NE(0.0f, lastLeft);
    const auto& voice = static_cast<const Q6KrxSynthDemo::Voice&>(*rig.synth.getActiveVoice(0));
    const float phase = voice.getPhase();
    ASSERT_TRUE(rig.synth.setProperty(kKrxOpbs, nullptr, 0));
    rig.synth.setParameter(Q6KrxSynthDemo::kOutputVolume, 0.25f);
    rig.synth.setParameter(Q6KrxSynthDemo::kPolyphony, 0.0f);
    // While suspended, a new value is held back and reads still give the old one; it shows up only
    // after the resume below.
    EXPECT_EQ(0.5f, rig.synth.getParameter(Q6KrxSynthDemo::kOutputVolume));
    rig.render(16);
    float expected = lastLeft;
    for (int i = 0; i < 16; ++i) {
        // The factor comes before the comparison: the first suspended sample is already 0.89 times
        // the last one heard.
        expected *= 0.89f;
        ASSERT_FLOAT_EQ(expected, rig.left[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(phase, voice.getPhase()) << "no voice renders while suspended";
    ASSERT_TRUE(rig.synth.setProperty(kKrxOpas, nullptr, 0));
    EXPECT_EQ(0.25f, rig.synth.getParameter(Q6KrxSynthDemo::kOutputVolume));
    EXPECT_EQ(1, rig.synth.getPolyphony());
    EXPECT_EQ(0u, rig.synth.getActiveVoiceCount()) << "resume prepares";
}

TEST(KrxSynthTemplate, PrepareDropsEveryVoiceAndFinishedVoicesGiveTheirCostBack) {
    KrxSynthRig<> rig;
    rig.noteOn(60);
    rig.noteOn(64);
    rig.render(64);
    ASSERT_EQ(2u, rig.synth.getActiveVoiceCount());
    // The rig's constructor has already prepared the synth once, so only the difference is
    // checked. One prepare sends one such notice, even with two voices dropped.
    const int dropsBefore = rig.observer->count(7);
    rig.synth.prepare(&rig.stream);
    EXPECT_EQ(0u, rig.synth.getActiveVoiceCount());
    EXPECT_EQ(dropsBefore + 1, rig.observer->count(7));

    KrxSynthRig<> finished;
    finished.noteOn(60);
    finished.render(64);
    finished.noteOff(60);
    // A full release lasts 44100 samples, or 87 blocks of 512. The limit of 100 blocks leaves some
    // room and still ends the loop if a voice never finishes.
    for (int block = 0; block < 100 && finished.synth.getActiveVoiceCount() > 0; ++block)
        finished.render(512);
    EXPECT_EQ(0u, finished.synth.getActiveVoiceCount());
    EXPECT_EQ(1, finished.observer->count(5));
    EXPECT_EQ(1, finished.observer->count(6));
    EXPECT_EQ(100, finished.observer->costReturned.load());
}

// A synth whose fast-stopping voices still count as sounding, and whose voices count their fast
// stops: the poly steal stops its best candidate even when that one is stopping already.
class KrxFadingCountsAsSounding : public Q6KrxSynthDemo {
public:
    class Voice : public Q6KrxSynthDemo::Voice {
    public:
        void stopFast() noexcept override {
            ++fastStops;
            Q6KrxSynthDemo::Voice::stopFast();
        }
        // A voice that is fading fast goes on counting as sounding until it has fully stopped,
        // which keeps it among the steal's candidates.
        bool isSounding() const noexcept override { return !stopped; }
        int fastStops = 0;
    };
    KrxFadingCountsAsSounding(xrDSP_Parent* parent, xrStreamInfo* stream) : Q6KrxSynthDemo(parent, stream) {
        // The base's voice pointers are redirected to this class's own voices. The members already
        // exist when this body runs, and the rig calls prepare() only afterwards, so the synth is
        // prepared with these voices in place.
        for (std::size_t i = 0; i < 64; ++i) {
            own[i].setSynth(this);
            voices.voices[i] = &own[i];
        }
    }
    Voice own[64];
};

TEST(KrxSynthTemplate, PolyStealStopsItsCandidateEvenWhenItIsStopping) {
    KrxSynthRig<KrxFadingCountsAsSounding> rig(44100.0f, 64);
    // The parameter's range is split into seven steps for 1 to 8 voices, so n / 7 selects n + 1: 1
    // / 7 gives 2.
    rig.synth.setParameter(Q6KrxSynthDemo::kPolyphony, 1.0f / 7.0f); // "2"
    rig.noteOn(60);
    rig.noteOn(61);
    // Both keys go up at the same sample, so the two levels are equal and age decides which voice
    // is taken first.
    rig.noteOff(60);
    rig.noteOff(61);
    rig.render(64);
    rig.noteOn(62); // two active: the older key-up voice (60) is stopped fast
    rig.render(64);
    rig.noteOn(63); // 60 is still the quietest key-up voice: stopped fast again
    rig.render(16);
    // The cast also checks that the voice comes from the replaced set, since only that type counts
    // its fast stops. After 64 + 16 samples of fading, voice 60 must still be active to be found.
    const auto* stolen = dynamic_cast<const KrxFadingCountsAsSounding::Voice*>(krxVoiceOn(rig.synth, 60));
    ASSERT_NE(nullptr, stolen);
    EXPECT_TRUE(stolen->released);
    EXPECT_EQ(2, stolen->fastStops);
}

TEST(KrxSynthTemplate, StealWithDeclickAboveModeFourTakesAHeldVoice) {
    KrxSynthRig<> rig;
    rig.noteOn(69);
    rig.render(30);
    rig.synth.stealVoice(0, true); // held, loud: nothing to take at mode 0
    EXPECT_EQ(1u, rig.synth.getActiveVoiceCount());
    // A higher mode takes even a held voice at full level. It leaves the active list at once, with
    // no render in between, and the declick covers the jump in the output.
    rig.synth.stealVoice(7, true);
    EXPECT_EQ(0u, rig.synth.getActiveVoiceCount());
    EXPECT_TRUE(rig.synth.isDeclickActive());
    EXPECT_EQ(1, rig.observer->count(6));
}

TEST(KrxSynthTemplate, TheCallersRecordIsLeftAsItWas) {
    KrxSynthRig<> rig;
    const MidiEventRecord record = krxRecord(0x10, 60, 100, 12);
    MidiEventRecord shared = record;
    ASSERT_TRUE(rig.synth.processEvent(&shared));
    ASSERT_TRUE(rig.synth.processEvent(&shared)); // a second synth of the same patch
    EXPECT_EQ(0, std::memcmp(&record, &shared, sizeof record));
    // Samples 0 to 10 are rendered here and the notes are due at 12, so neither may have started.
    // The next two frames cover samples 11 and 12.
    rig.render(11);
    EXPECT_EQ(0u, rig.synth.getActiveVoiceCount());
    rig.render(2);
    EXPECT_EQ(2u, rig.synth.getActiveVoiceCount()) << "both notes at their own sample, not at their serials";
}

// Lowering the polyphony: the quietest voices whose key is up stop first (ties: the oldest),
// held voices keep sounding, and voices still fading from an earlier stop count as active.
TEST(KrxSynthTemplate, LoweringPolyphonyStopsTheQuietestKeyUpVoicesFirst) {
    KrxSynthRig<> rig(44100.0f, 512);
    rig.synth.setParameter(Q6KrxSynthDemo::kPolyphony, 1.0f); // 8
    for (int note = 60; note < 66; ++note)
        rig.noteOn(note);
    // The releases are 100 samples apart, so at the end of the block the levels rise from about
    // 0.988 for note 60 to 0.995 for note 63, while 64 and 65 stay at 1.
    for (int note = 60; note < 64; ++note)
        rig.noteOff(note, 100 * (note - 60)); // 60 released first: the quietest
    rig.render(512);
    ASSERT_EQ(6u, rig.synth.getActiveVoiceCount());
    // The flag tells a voice that was stopped from one whose key is merely up: 62 and 63 have had
    // their note-offs and still read false at first. The note must be active, as the result is not
    // checked for null.
    const auto stopped = [&](int note) { return krxVoiceOn(rig.synth, note)->released; };

    rig.synth.setParameter(Q6KrxSynthDemo::kPolyphony, 3.0f / 7.0f); // "4": two past the limit
    EXPECT_EQ(4, rig.synth.getPolyphony());
    EXPECT_TRUE(stopped(60));
    EXPECT_TRUE(stopped(61));
    EXPECT_FALSE(stopped(62));
    EXPECT_FALSE(stopped(63));

    // The two fading voices still count: three past "3", but only two key-up voices are left.
    rig.synth.setParameter(Q6KrxSynthDemo::kPolyphony, 2.0f / 7.0f); // "3"
    EXPECT_TRUE(stopped(62));
    EXPECT_TRUE(stopped(63));
    // Held voices are spared even though this leaves the synth one voice over its new limit.
    EXPECT_FALSE(stopped(64));
    EXPECT_FALSE(stopped(65));
    // Nine blocks, 4608 samples, are far fewer than the 44100 of a normal release, so the four
    // key-up voices can be gone only because they were stopped fast.
    rig.renderLong(4410, 512);
    EXPECT_EQ(2u, rig.synth.getActiveVoiceCount());
}

TEST(KrxSynthTemplate, LoweringPolyphonyStopsTheOlderOfTwoEquallyLoudVoices) {
    KrxSynthRig<> rig(44100.0f, 512);
    rig.synth.setParameter(Q6KrxSynthDemo::kPolyphony, 1.0f);
    rig.noteOn(70);
    rig.noteOn(71);
    rig.noteOff(70, 10);
    rig.noteOff(71, 10);
    rig.render(512);
    rig.synth.setParameter(Q6KrxSynthDemo::kPolyphony, 0.0f); // "Mono"
    // Two active voices against a limit of one means a single stop. Both were released at sample
    // 10 and have the same level, so the one started first goes.
    EXPECT_TRUE(krxVoiceOn(rig.synth, 70)->released);
    EXPECT_FALSE(krxVoiceOn(rig.synth, 71)->released);
}

} // namespace ZORV_TEST_FILE

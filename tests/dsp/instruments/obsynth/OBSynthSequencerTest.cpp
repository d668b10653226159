/*
 * Drives a whole OBSynth through parameter rows, keys, host tempo and position, and checks the
 * step sequencer and arpeggiator by three views: the stored rows, the sequencer's own tracks, and
 * a log of the notes they generate. Setting a row takes effect at once in the pattern, while
 * note-ons and note-offs appear as blocks are rendered. The log turns block offsets into absolute
 * sample times, so runs with different block sizes can be compared. Rows count steps and playback
 * length from 1, whereas the sequencer's arrays count from 0.
 */
#include "dsp/instruments/obsynth/OBSynth.h"

#include "dsp/core/base/Q6Random.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::OBSynth::OBSynth;
namespace Rows = Vantor::Q6Z::OBSynth::OBSynthRows;

struct Generated {
    bool on;
    int note;
    long time;
    // Lets whole logs be compared, so two runs are equal only if events, order and times all
    // agree.
    bool operator==(const Generated& o) const { return on == o.on && note == o.note && time == o.time; }
};

// Logs every note the arpeggiator and the sequencer hand back, with its time in samples since the
// rig started.
class LoggingOBSynth : public OBSynth {
public:
    using OBSynth::OBSynth;
    void noteOn(int note, int velocity, int offset, float value) noexcept override {
        // The functions are noexcept, so the log must not grow by allocating. Within the reserved
        // capacity push_back does not allocate; events after the first 4096 are dropped.
        if (log.size() < log.capacity())
            log.push_back({true, note, blockStart + offset});
        OBSynth::noteOn(note, velocity, offset, value);
    }
    void noteOff(int note, int offset) noexcept override {
        if (log.size() < log.capacity())
            log.push_back({false, note, blockStart + offset});
        OBSynth::noteOff(note, offset);
    }
    void beginBlock(int frames) noexcept override {
        // The base class goes first because the arpeggiator sends its notes from here. Moving
        // blockStart on before that would log a note at the start of a 512-sample block 512
        // samples late.
        OBSynth::beginBlock(frames);
        blockStart += frames;
    }
    // The space is reserved when the object is built, as noteOn and noteOff only log while there
    // is capacity left.
    std::vector<Generated> log = [] {
        std::vector<Generated> v;
        v.reserve(4096);
        return v;
    }();
    long blockStart = 0;
};

// 48 kHz, 120 bpm, transport running; steps of a sixteenth (6000 samples).
struct SeqRig : zorv::test::InstrumentRig<LoggingOBSynth> {
    SeqRig() : zorv::test::InstrumentRig<LoggingOBSynth>(48000.0f) {
        // A fixed seed keeps any random choices the same from one rig to the next. At 120 bpm a
        // beat is 24000 samples, and a quarter of that is the 6000-sample step used below.
        Vantor::Q6Z::fastRandomSetState(4242);
        stream.setTempo(120.0);
        stream.flagA = 1;
        instrument->prepare(&stream);
        set(Rows::kArpeggiatorSync, 1.0f);
        set(Rows::kArpeggiatorSpeed, 16.0f / 17.0f); // "16"
    }
    LoggingOBSynth& synth() { return *instrument; }
    const OBSynth::Sequencer& seq() { return instrument->getSequencer(); }
    void set(int row, float v) { instrument->setParameter(row, v); }
    float get(int row) { return instrument->getParameter(row); }
    // Turns a stored normalised value back into its list index, so the tests can compare note
    // numbers and step counts as integers. normalised() goes the other way.
    int index(int row) { return instrument->getParameterInfo(row)->type->normalisedToIndex(get(row)); }
    float normalised(int row, int i) { return instrument->getParameterInfo(row)->type->indexToNormalised(i); }
    void setIndex(int row, int i) { set(row, normalised(row, i)); }
    // Rows lie lane after lane with 32 steps each, and both arguments count from 0: lane 2, step 3
    // is 67 rows after the first.
    static int noteRow(int lane, int step) { return Rows::kStepNote1 + 32 * lane + step; }
    static int velocityRow(int lane, int step) { return Rows::kStepVelocity1 + 32 * lane + step; }
    // Sends a note-on with velocity 100 at a sample offset into the next block.
    bool key(int note, int offset) { return send(zorv::test::EventRecordBuilder::note(0x10, note, 100, offset)); }
    void startRecordingOnAClearedPattern() {
        set(Rows::kStepSequencerRecord, 1.0f);
        set(Rows::kStepSequencerClear, 1.0f);
    }
};

TEST(OBSynthSequencer, SequencerAndArpeggiatorSwitchEachOtherOff) {
    SeqRig rig;
    rig.set(Rows::kArpeggiatorOn, 1.0f);
    ASSERT_TRUE(rig.synth().isArpeggiatorOn());
    rig.set(Rows::kStepSequencerOn, 1.0f);
    // The stored row has to follow as well as the engine, or the parameter would still read as on.
    EXPECT_EQ(0.0f, rig.get(Rows::kArpeggiatorOn));
    EXPECT_FALSE(rig.synth().isArpeggiatorOn());
    EXPECT_TRUE(rig.synth().isSequencerRunning());
    rig.set(Rows::kArpeggiatorOn, 1.0f);
    EXPECT_EQ(0.0f, rig.get(Rows::kStepSequencerOn));
    EXPECT_TRUE(rig.synth().isArpeggiatorOn());
    EXPECT_FALSE(rig.synth().isSequencerRunning());
}

TEST(OBSynthSequencer, ChordsFillLanesWithinTheWindow) {
    SeqRig rig;
    ASSERT_EQ(2400, rig.synth().getChordWindow()); // 50 ms
    rig.startRecordingOnAClearedPattern();
    // The three keys fall within 2400 samples of the first, so they form one chord on step 1 and
    // take lanes 0, 1 and 2 in order of arrival.
    rig.key(60, 0);
    rig.key(64, 100);
    rig.key(67, 2000);
    for (int lane = 0; lane < 3; ++lane) {
        const int expected = 60 + (lane == 0 ? 0 : (lane == 1 ? 4 : 7));
        EXPECT_EQ(expected, rig.seq().tracks[lane].steps[0].note) << lane;
        EXPECT_EQ(expected, rig.index(SeqRig::noteRow(lane, 0))) << lane;
        EXPECT_EQ(100, rig.index(SeqRig::velocityRow(lane, 0))) << lane;
    }
    rig.render(3072); // the window runs out: recording moves to step 2
    EXPECT_EQ(2, rig.index(Rows::kStepSequencerCurrentStep));
    // Four notes fill the four lanes of step 2, which is index 1 in the tracks.
    for (int note : {62, 63, 65, 69})
        rig.key(note, 0);
    EXPECT_EQ(3, rig.synth().getRecordLane());
    EXPECT_EQ(62, rig.seq().tracks[0].steps[1].note);
    rig.key(71, 0); // a fifth inside the window wraps to lane 0
    EXPECT_EQ(0, rig.synth().getRecordLane());
    EXPECT_EQ(71, rig.seq().tracks[0].steps[1].note);
    EXPECT_EQ(71, rig.index(SeqRig::noteRow(0, 1)));
    EXPECT_EQ(129, rig.seq().tracks[3].steps[0].note); // cleared, never recorded
}

TEST(OBSynthSequencer, StoppingARecordingOnAClearedPatternSetsTheLength) {
    struct Case {
        int chords;
        int length;
    };
    // Five chords give five steps, but a single chord still gives 2, the smallest length.
    for (const Case c : {Case{5, 5}, Case{1, 2}}) {
        SeqRig rig;
        rig.startRecordingOnAClearedPattern();
        for (int i = 0; i < c.chords; ++i) {
            rig.key(48 + i, 0);
            // 3072 samples outlast the chord window of 2400, so each key lands on a step of its
            // own.
            rig.render(3072);
        }
        rig.set(Rows::kStepSequencerRecord, 0.0f);
        EXPECT_EQ(c.length, rig.index(Rows::kStepSequencerNumPlaybackSteps)) << c.chords;
        EXPECT_EQ(c.length, rig.seq().stepCount);
        EXPECT_EQ(1, rig.index(Rows::kStepSequencerCurrentStep)); // not recording: back to step 1
    }
}

TEST(OBSynthSequencer, RecordedGatesReachTheSequencer) {
    SeqRig rig;
    rig.startRecordingOnAClearedPattern();
    // The legato row is read as a key is recorded, so it is set before the first key and cleared
    // before the second.
    rig.set(Rows::kStepSequencerLegato, 1.0f);
    rig.key(60, 0);
    rig.render(3072);
    rig.set(Rows::kStepSequencerLegato, 0.0f);
    rig.key(62, 0);
    EXPECT_EQ(1.0f, rig.get(Rows::kStepGate1));
    EXPECT_EQ(0.99999f, rig.get(Rows::kStepGate1 + 1));
    EXPECT_EQ(1.0f, rig.seq().stepGates[0]);
    // The row keeps 0.99999 but the sequencer plays a hundredth less, so a normal note ends before
    // the next step. Exactly 1.0 is passed on unchanged and marks legato.
    EXPECT_FLOAT_EQ(0.98999f, rig.seq().stepGates[1]);
    // Applying the stored rows again gives the same gates.
    rig.set(Rows::kStepGate1, 1.0f);
    rig.set(Rows::kStepGate1 + 1, 0.99999f);
    EXPECT_EQ(1.0f, rig.seq().stepGates[0]);
    EXPECT_FLOAT_EQ(0.98999f, rig.seq().stepGates[1]);
}

TEST(OBSynthSequencer, ShiftAndClearEditThePattern) {
    SeqRig rig;
    // Six steps are filled although only four will be in play, to show that the shift leaves the
    // steps beyond the length alone.
    for (int k = 0; k < 6; ++k) {
        rig.setIndex(SeqRig::noteRow(0, k), 60 + k);
        rig.setIndex(SeqRig::noteRow(2, k), 40 + k);
        rig.setIndex(SeqRig::velocityRow(1, k), 10 + k);
        rig.set(Rows::kStepGate1 + k, k == 0 ? 1.0f : 0.5f);
    }
    rig.set(Rows::kStepEnable1, 0.0f);
    rig.setIndex(Rows::kStepSequencerNumPlaybackSteps, 4);
    rig.set(Rows::kStepSequencerTimeShiftLeft, 1.0f);
    // Shifting left moves 60 from the first step to the fourth, the end of the playing part; 64
    // and 65 stay. The other lanes hold the same pattern 20 lower, and the velocities 50 lower.
    const int notes[6] = {61, 62, 63, 60, 64, 65};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(notes[k], rig.seq().tracks[0].steps[static_cast<size_t>(k)].note) << k;
        EXPECT_EQ(notes[k] - 20, rig.index(SeqRig::noteRow(2, k))) << k;
        EXPECT_EQ(notes[k] - 50, rig.index(SeqRig::velocityRow(1, k))) << k;
    }
    EXPECT_EQ(1.0f, rig.seq().stepGates[3]);
    EXPECT_EQ(0, rig.seq().tracks[0].steps[0].on); // enables stay where they are
    EXPECT_EQ(1, rig.seq().tracks[0].steps[3].on);
    // Setting the row back to 0 must not shift again, otherwise the right shift below would not
    // restore the first order.
    rig.set(Rows::kStepSequencerTimeShiftLeft, 0.0f);
    rig.set(Rows::kStepSequencerTimeShiftRight, 1.0f);
    EXPECT_EQ(60, rig.seq().tracks[0].steps[0].note);
    EXPECT_EQ(63, rig.seq().tracks[0].steps[3].note);

    rig.set(Rows::kStepSequencerClear, 1.0f);
    EXPECT_EQ(129, rig.seq().tracks[2].steps[4].note);
    EXPECT_EQ(0.99999f, rig.get(Rows::kStepGate1));
    EXPECT_EQ(12, rig.index(SeqRig::velocityRow(1, 2))); // velocities stay
    EXPECT_EQ(2, rig.index(Rows::kStepSequencerNumPlaybackSteps));
    EXPECT_EQ(1, rig.index(Rows::kStepSequencerCurrentStep));
}

TEST(OBSynthSequencer, StepLengthFollowsTempoAndRate) {
    SeqRig rig;
    EXPECT_EQ(6000, rig.seq().stepLength);
    EXPECT_EQ(6000, rig.synth().getArp().getStepLength());
    // A host tempo of 0 or not a number counts as 120 bpm.
    for (double tempo : {0.0, std::numeric_limits<double>::quiet_NaN(), -5.0}) {
        rig.stream.tempo = tempo;
        // The new tempo is only taken over when the synth is told to update, here with 0x20. The
        // position test does the same with 0x04.
        rig.synth().update(0x20, 0.0);
        EXPECT_EQ(6000, rig.seq().stepLength) << tempo;
    }
    rig.stream.setTempo(60.0);
    rig.synth().update(0x20, 0.0);
    // At 60 bpm a beat lasts 48000 samples, and a sixteenth a quarter of that.
    EXPECT_EQ(12000, rig.seq().stepLength);
    // Free rate: sample rate / Hz, never below 16 samples.
    rig.set(Rows::kArpeggiatorSync, 0.0f);
    rig.set(Rows::kArpeggiatorSpeed, 1.0f);
    EXPECT_EQ(96, rig.seq().stepLength); // 48000 / 500 Hz
    rig.set(Rows::kArpeggiatorSpeed, 0.0f);
    EXPECT_EQ(static_cast<int>(48000.0f / 0.022f), rig.seq().stepLength);
}

TEST(OBSynthSequencer, HostPositionNamesTheStep) {
    // 2.5 beats are 60000 samples, 10 steps, and one more inside the beat gives 11. For -2.5 it is
    // -10 + 1 = -9, which wraps to 7.
    struct Case {
        double beats;
        int step;
    };
    // int(p x 24000) / 6000, plus one inside a beat, modulo 16; a position before the start too.
    for (const Case c : {Case{2.5, 11}, Case{0.0, 0}, Case{4.0, 0}, Case{-2.5, 7}, Case{1e300, -1}}) {
        SeqRig rig;
        rig.setIndex(Rows::kStepSequencerNumPlaybackSteps, 16);
        rig.stream.songPosition = c.beats;
        rig.synth().update(0x04, 0.0);
        // A step of -1 marks a position too large to convert to a sample count. No particular step
        // is expected then, only one inside the pattern, so that it stays a valid index.
        if (c.step < 0) {
            EXPECT_GE(rig.seq().currentStep, 0);
            EXPECT_LT(rig.seq().currentStep, 16);
            continue;
        }
        EXPECT_EQ(c.step, rig.seq().currentStep) << c.beats;
        EXPECT_EQ(c.step + 1, rig.index(Rows::kStepSequencerCurrentStep)) << c.beats;
    }
}

// Plays a pattern with a chord, a tie, a legato step and swing on a fresh rig and returns the
// notes logged. 60000 samples are ten steps, two and a half cycles of the four-step pattern.
std::vector<Generated> playPattern(int block) {
    SeqRig rig;
    rig.setIndex(SeqRig::noteRow(0, 0), 60);
    rig.setIndex(SeqRig::noteRow(0, 1), 62);
    rig.setIndex(SeqRig::noteRow(0, 2), 128); // tie
    rig.setIndex(SeqRig::noteRow(1, 2), 67);
    rig.setIndex(SeqRig::noteRow(0, 3), 65);
    rig.set(Rows::kStepGate1 + 3, 1.0f); // legato into the next cycle
    rig.setIndex(Rows::kStepSequencerNumPlaybackSteps, 4);
    rig.set(Rows::kArpeggiatorSwing, 0.2f);
    rig.set(Rows::kStepSequencerPlayback, 1.0f);
    rig.render(60000, block);
    return rig.synth().log;
}

TEST(OBSynthSequencer, NoteTimesDoNotDependOnTheBlockSize) {
    const std::vector<Generated> reference = playPattern(512);
    // Stops here if little was played, since empty logs would also compare as equal and the lines
    // below read the first two entries.
    ASSERT_GE(reference.size(), 16u);
    EXPECT_EQ((Generated{true, 60, 0}), reference[0]);
    // Swing 0.2 stretches the first step by a tenth to 6600 samples, and the gate of 0.98999 ends
    // the note at 6533. The multiplication has to come before the division, because 98999 / 100000
    // alone is 0 in integers.
    EXPECT_EQ((Generated{false, 60, 6000 * 11 / 10 * 98999 / 100000}), reference[1]);
    EXPECT_EQ(reference, playPattern(64));
    EXPECT_EQ(reference, playPattern(4096));
}

TEST(OBSynthSequencer, StoppingEndsTheSoundingNotes) {
    // Switching playback off, starting to record and switching on the arpeggiator must all end the
    // sounding notes.
    for (int stop : {Rows::kStepSequencerPlayback, Rows::kStepSequencerRecord, Rows::kArpeggiatorOn}) {
        SeqRig rig;
        rig.setIndex(SeqRig::noteRow(0, 0), 60);
        rig.setIndex(SeqRig::noteRow(1, 0), 64);
        rig.set(Rows::kStepSequencerPlayback, 1.0f);
        rig.render(3000); // both notes of step 1 sound
        rig.set(stop, stop == Rows::kStepSequencerPlayback ? 0.0f : 1.0f);
        // The note-offs are logged while this block is rendered, one sample after its start at
        // 3000. It ends at 3512, long before the gates would close by themselves, so the ends
        // counted come from the stop.
        rig.render(512);
        int ends = 0;
        for (const Generated& g : rig.synth().log)
            if (!g.on) {
                ++ends;
                EXPECT_EQ(3001, g.time) << stop;
            }
        EXPECT_EQ(2, ends) << stop;
        EXPECT_EQ(0, rig.seq().soundingCount) << stop;
    }
}

TEST(OBSynthSequencer, ArpeggiatorRunsInBeginBlockAndEndsItsNoteWhenSwitchedOff) {
    SeqRig rig;
    rig.set(Rows::kArpeggiatorStepSeqSyncToDaw, 0.0f); // start at once, not on the next beat
    rig.set(Rows::kArpeggiatorOn, 1.0f);
    rig.key(60, 0);
    rig.render(14000); // the third note sounds from 12000 to 15000
    std::vector<long> starts;
    for (const Generated& g : rig.synth().log)
        if (g.on)
            starts.push_back(g.time);
    ASSERT_EQ(3u, starts.size());
    EXPECT_EQ(6000, starts[1] - starts[0]);
    EXPECT_EQ(6000, starts[2] - starts[1]);
    rig.set(Rows::kArpeggiatorOn, 0.0f);
    // The log size before the switch-off shows that the last entry checked below was added by the
    // block that follows it.
    const size_t before = rig.synth().log.size();
    rig.render(512);
    const auto& log = rig.synth().log;
    ASSERT_GT(log.size(), before);
    EXPECT_FALSE(log.back().on);
    // The arpeggiator ends its note on the first sample of the new block, well before the 15000 at
    // which it would have ended anyway.
    EXPECT_EQ(14000, log.back().time);
}

} // namespace ZORV_TEST_FILE

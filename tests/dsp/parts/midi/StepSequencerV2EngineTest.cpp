/*
 * Drives a StepSequencerV2 through parameters, keys and controllers and checks what a child part
 * receives: notes with their frames, and tagged control values such as SqGt and SqLg. Each test
 * builds its own EngineRig, sends input, renders a number of frames and then reads the recording.
 * An input falls at the frame the rendering has reached, so the order of the input and run calls
 * sets the timing. Tests that change the polyphony mode render a short stretch first, because the
 * change resets the sequence there and not in the setter.
 */
#include "dsp/parts/midi/StepSequencerV2.h"

#include "tests/dsp/parts/midi/MidiPartTestRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

#include <algorithm>
#include <utility>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::MidiPartRig;
using zorv::test::RecordingChildPart;

// On the default 1/16 grid a step lasts a quarter of this, 5512.5 samples. The run lengths below
// follow from it: 22050 frames hold four steps, and 6000 reach just past the start of the second.
constexpr float kSamplesPerBeat = 22050.0f; // 120 bpm at 44.1 kHz

// A running sequencer (on, 120 bpm) at index 0 feeding a recording child that is also its target.
struct EngineRig : MidiPartRig {
    // The sequencer takes index 0 and the recorder index 1, and the child count set on part 0 puts
    // the recorder under it. idle() has to run before a test's input, because that is where the
    // sequencer finds its control target; until then the tagged messages reach nobody. Switching
    // on comes last, with the target already known.
    EngineRig() {
        sequencer = new StepSequencerV2(&patch, &stream);
        addSlot(sequencer, kQ6CategoryMidiPart);
        child = addRecorder(kQ6CategoryInstrument);
        patch.setPartChildCount(0, 1);
        install();
        sequencer->prepare(&stream);
        sequencer->idle();
        sequencer->setParameter(0, 1.0f);
    }
    void set(int index, float x) { sequencer->setParameter(index, x); }
    // Velocity 0 makes the call a release: key(60, 0) sends kind 0x80. A note-on has kind 0x10 in
    // these records, not the 0x90 of a MIDI status byte.
    void key(int n, int velocity = 100) {
        const MidiEventRecord r = note(velocity > 0 ? 0x10 : 0x80, n, velocity);
        sequencer->processEvent(&r);
    }
    void controller(int number, int value) {
        const MidiEventRecord r = note(0xB0, number, value);
        sequencer->processEvent(&r);
    }
    void run(int frames, int block = 512) { render(*sequencer, frames, block); }
    // (note, frame) of every note-on (kind 0x10) or note-off (0x80) the child received.
    std::vector<std::pair<int, int64_t>> notes(int kind) const {
        std::vector<std::pair<int, int64_t>> out;
        for (const auto& e : child->events)
            if (e.record.kind() == kind)
                out.emplace_back(e.record.data1, e.frame);
        return out;
    }
    std::vector<int> noteNumbers(int kind) const {
        std::vector<int> out;
        for (const auto& n : notes(kind))
            out.push_back(n.first);
        return out;
    }
    // Counts CC123 alone; a CC120 that reaches the child does not add to it.
    int allNotesOff() const {
        int count = 0;
        for (const auto& e : child->events)
            count += e.record.kind() == 0xB0 && e.record.data1 == 123 ? 1 : 0;
        return count;
    }
    StepSequencerV2* sequencer = nullptr;
    RecordingChildPart* child = nullptr;
};

TEST(StepSequencerV2Engine, SwingSplitsEachPairOfSteps) {
    EngineRig rig;
    rig.set(6, 1.0f); // swing 1.0 on the default 1/16 grid
    rig.key(60);
    // Three beats hold twelve steps. A block of 333 frames divides neither swung step length, so
    // the steps start at changing places inside the blocks.
    rig.run(3 * 22050, 333);
    const auto ons = rig.notes(0x10);
    ASSERT_GE(ons.size(), 9u);
    // Here i is the second step of a pair, so the three distances are the long step, the short
    // step and the whole pair: 7350 + 3675 = 11025 samples. Swing moves only the middle start; the
    // pair keeps its half beat. The bound needs a following note-on, since the short step is
    // measured up to it.
    for (size_t i = 1; i + 1 < ons.size(); i += 2) {
        EXPECT_NEAR(0.3333325 * kSamplesPerBeat, static_cast<double>(ons[i].second - ons[i - 1].second), 2.0) << i;
        EXPECT_NEAR(0.1666675 * kSamplesPerBeat, static_cast<double>(ons[i + 1].second - ons[i].second), 2.0) << i;
        EXPECT_NEAR(0.5 * kSamplesPerBeat, static_cast<double>(ons[i + 1].second - ons[i - 1].second), 2.0) << i;
    }
}

TEST(StepSequencerV2Engine, GateEndsTheStepsNotes) {
    struct Case {
        float parameter;
        double share; // of the step length; < 0: one sample before the next step
    };
    for (const Case c : {Case{1.0f, -1.0}, Case{0.5f, 0.505}}) {
        EngineRig rig;
        rig.set(5, c.parameter);
        rig.key(60);
        rig.run(22050, 500);
        const auto ons = rig.notes(0x10);
        const auto offs = rig.notes(0x80);
        ASSERT_GE(ons.size(), 3u);
        ASSERT_GE(offs.size(), 2u);
        // The last note may still sound when the run ends, so there can be fewer note-offs than
        // note-ons; both bounds are needed.
        for (size_t i = 0; i + 1 < ons.size() && i < offs.size(); ++i) {
            if (c.share < 0) {
                // The note ends just before the next step starts (the steps start a sample or two
                // after their boundaries).
                EXPECT_LT(offs[i].second, ons[i + 1].second) << i;
                EXPECT_LE(ons[i + 1].second - offs[i].second, 3) << i;
            } else {
                const double length = static_cast<double>(ons[i + 1].second - ons[i].second);
                EXPECT_NEAR(c.share, static_cast<double>(offs[i].second - ons[i].second) / length, 0.01) << i;
            }
        }
    }
}

TEST(StepSequencerV2Engine, KeyWhileRunningTransposesOrRestarts) {
    {
        EngineRig rig; // sync Off: legato, the next step plays the new key
        rig.key(60);
        // The first two steps start near 0 and 5512, so both play 60 before the press at 6000. The
        // third starts near 11025, inside the second run, and is the first that can take up 64.
        rig.run(6000);
        const int64_t pressedAt = rig.child->frames;
        rig.key(64);
        EXPECT_EQ(1.0f, rig.child->sent("SqLg").back());
        rig.run(6000);
        const auto ons = rig.notes(0x10);
        ASSERT_GE(ons.size(), 3u);
        EXPECT_EQ(60, ons[1].first);
        EXPECT_LT(ons[1].second, pressedAt);
        EXPECT_EQ(64, ons[2].first);
        EXPECT_GT(ons[2].second, pressedAt);
    }
    {
        EngineRig rig; // Off(Retr): back to step 0 at once
        rig.set(7, 0.2f);
        rig.key(60);
        rig.run(6000);
        const int64_t pressedAt = rig.child->frames;
        // The step goes back to 0 inside the key event, before anything is rendered. The new note
        // then falls exactly on the frame of the press, where the legato case above waits for the
        // next step boundary.
        rig.key(64);
        EXPECT_EQ(0, rig.sequencer->getCurrentStep());
        EXPECT_EQ(0.0f, rig.child->sent("SqLg").back());
        rig.run(512);
        const auto ons = rig.notes(0x10);
        ASSERT_FALSE(ons.empty());
        EXPECT_EQ(64, ons.back().first);
        EXPECT_EQ(pressedAt, ons.back().second);
    }
}

TEST(StepSequencerV2Engine, ReleasingAllKeysStopsAtTheNextGateClose) {
    EngineRig rig;
    rig.key(60);
    rig.run(1000);
    // At frame 1000 the first gate is still open, as it closes at about half the step. The release
    // therefore leaves play state 2, still sounding but ending, and state 0 follows at the gate
    // close. That comes before the second step, so only one note-on is recorded.
    rig.key(60, 0);
    EXPECT_EQ(2, rig.sequencer->getPlayState());
    rig.run(22050);
    EXPECT_EQ(0, rig.sequencer->getPlayState());
    EXPECT_EQ(1u, rig.notes(0x10).size());

    EngineRig held;
    // The pedal goes down before the key, so releasing the key does not end the sequence: by frame
    // 23050 the fifth step, near 22050, has started. Lifting the pedal with no key down stops at
    // once, without waiting for a gate to close, and sends a single CC123.
    held.controller(64, 127);
    held.key(60);
    held.run(1000);
    held.key(60, 0);
    held.run(22050);
    EXPECT_TRUE(held.sequencer->isRunning());
    EXPECT_GT(held.notes(0x10).size(), 4u);
    held.controller(64, 0);
    EXPECT_EQ(0, held.sequencer->getPlayState());
    EXPECT_EQ(1, held.allNotesOff());
}

// All notes off (CC123) and all sound off (CC120) stop the sequence whether a key or the play
// switch started it, and it stays stopped (the play switch still on) until a key goes down or the
// switch is turned on anew.
TEST(StepSequencerV2Engine, AllNotesOffStopsUntilAKeyOrThePlaySwitch) {
    constexpr int kPlayRow = 16;
    for (const int number : {123, 120}) {
        for (const bool bySwitch : {false, true}) {
            SCOPED_TRACE(testing::Message() << "CC" << number << (bySwitch ? " play switch" : " key"));
            EngineRig rig;
            if (bySwitch)
                rig.set(kPlayRow, 1.0f);
            else
                rig.key(60);
            rig.run(6000);
            ASSERT_FALSE(rig.notes(0x10).empty());
            rig.controller(number, 0);
            const std::size_t played = rig.notes(0x10).size();
            rig.run(2 * 22050, 333);
            EXPECT_EQ(played, rig.notes(0x10).size()) << "a note started after all notes off";
            EXPECT_EQ(0, rig.sequencer->getPlayState());
            // The play switch still reads on after the stop, so it must go off and on again, with
            // a block rendered between the two. A key start needs no release first: 62 goes down
            // while 60 is still held.
            if (bySwitch) {
                rig.set(kPlayRow, 0.0f);
                rig.run(512);
                rig.set(kPlayRow, 1.0f);
            } else {
                rig.key(62);
            }
            rig.run(22050);
            // One beat holds four steps. Asking for at least three new notes tells a running
            // sequence from a single key passed on.
            EXPECT_GT(rig.notes(0x10).size(), played + 2) << "not started again";
        }
    }
}

TEST(StepSequencerV2Engine, LoopOffStopsAfterTheLastStep) {
    EngineRig rig;
    rig.set(9, 0.0f);
    rig.set(24, 3.0f / 15.0f); // 4 steps
    rig.key(60);
    // Four beats have room for sixteen steps, four passes of this pattern, so a count of 4 shows
    // that it ended after the first pass.
    rig.run(4 * 22050);
    EXPECT_EQ(4u, rig.notes(0x10).size());
    EXPECT_EQ(0, rig.sequencer->getPlayState());
}

TEST(StepSequencerV2Engine, NotesOffPassesKeysAndKeepsTargetMessages) {
    EngineRig rig;
    // With this parameter at 0 the steps play no notes, and the key reaches the child at frame 0
    // as it was pressed. The steps still run silently: each of the four in the beat opens the gate
    // for the target.
    rig.set(1, 0.0f);
    rig.key(62);
    rig.run(22050);
    const auto ons = rig.notes(0x10);
    ASSERT_EQ(1u, ons.size()); // the key itself, unchanged
    EXPECT_EQ(62, ons[0].first);
    EXPECT_EQ(0, ons[0].second);
    const auto gates = rig.child->sent("SqGt");
    EXPECT_GE(std::count(gates.begin(), gates.end(), 1.0f), 4);
}

TEST(StepSequencerV2Engine, ScaleCorrection) {
    struct Case {
        int root;
        int key;
        int note;
    };
    // With root 3, key 61 moves to 62 while 60 already fits and stays. Key 127 with root 9 lands
    // on 116, which shows that a correction at the top of the range stays within valid notes.
    for (const Case c : {Case{3, 61, 62}, Case{9, 127, 116}, Case{3, 60, 60}}) {
        EngineRig rig;
        rig.set(11, 1.0f);
        rig.set(13, static_cast<float>(c.root) / 11.0f);
        rig.key(c.key);
        rig.run(512);
        ASSERT_FALSE(rig.notes(0x10).empty());
        EXPECT_EQ(c.note, rig.notes(0x10)[0].first) << c.key;
    }
}

TEST(StepSequencerV2Engine, SyncedStartPastTheLastBoundaryStartsAtStepZero) {
    EngineRig rig;
    rig.set(7, 1.0f);          // sync "Bar"
    rig.set(24, 3.0f / 15.0f); // 4 steps: a one-beat cycle
    rig.set(41, 0.75f);        // step 0 plays the key + 12
    rig.sequencer->update(4, 0.0);
    // The last step of the cycle starts at beat 0.75, so 0.9 lies past the last boundary and the
    // start waits for the next cycle at 1.0. That is 0.1 beat, or 2205 samples. The note 72
    // identifies step 0, whose offset is 0.75 * 48 - 24 = 12.
    rig.stream.songPosition = 0.9;
    rig.key(60);
    EXPECT_EQ(0, rig.sequencer->getCurrentStep());
    rig.run(4096);
    const auto ons = rig.notes(0x10);
    ASSERT_FALSE(ons.empty());
    EXPECT_EQ(72, ons[0].first);
    EXPECT_NEAR(0.1 * kSamplesPerBeat, static_cast<double>(ons[0].second), 3.0);
    EXPECT_DOUBLE_EQ(0.9, rig.stream.songPosition); // the host's position is given back
}

TEST(StepSequencerV2Engine, PolySeqRecordingSortsTheChord) {
    EngineRig rig;
    rig.set(23, 0.5f); // Poly(Seq)
    rig.run(64);
    rig.key(60); // base note
    rig.key(60, 0);
    rig.run(22050);
    rig.set(17, 1.0f);
    rig.run(64);
    // The keys arrive out of order and with no frames between them, so they belong to one step. It
    // stores them sorted, as offsets from the base note 60: 0, 4 and 7. The fourth place keeps
    // -25, the value of an empty one.
    for (int n : {64, 60, 67})
        rig.key(n);
    int found = 0;
    for (int s = 0; s < 16; ++s) {
        const auto& step = rig.sequencer->getStep(s);
        if (step.note[0] == 0 && step.note[1] == 4 && step.note[2] == 7 && step.note[3] == -25)
            ++found;
    }
    EXPECT_EQ(1, found);
}

TEST(StepSequencerV2Engine, PolyphonyModes) {
    struct Case {
        float mode;
        std::vector<int> keys;
        std::vector<int> expected; // the first note-ons
    };
    // The first mode plays one note a step. The second adds the step's own further notes, so 64
    // and 67 sound before step 1 brings 63. The third moves each held key by the step's offset: 60
    // and 64 become 63 and 67 on step 1.
    const Case cases[] = {
        {0.0f, {60}, {60, 63, 67, 72}},
        {0.5f, {60}, {60, 64, 67, 63}},
        {1.0f, {60, 64}, {60, 64, 63, 67}},
    };
    for (const Case& c : cases) {
        EngineRig rig;
        rig.set(23, c.mode);
        rig.run(64);
        // Steps: note offsets 0, 3, 7, 12; step 0 also holds +4 and +7 (used by Poly(Seq)).
        const int offsets[4] = {0, 3, 7, 12};
        // A step's first note spreads 0..1 over -24..24, so offset 3 is set as 27/48.
        for (int s = 0; s < 4; ++s)
            rig.set(41 + s, static_cast<float>(offsets[s] + 24) / 48.0f);
        // The further notes have one more position, -25 at the bottom for no note, and so divide
        // by 49: 29 - 25 = 4 here and 32 - 25 = 7 below. Left at their default of 0, the other
        // steps have no second or third note.
        rig.set(57, 29.0f / 49.0f);
        rig.set(73, 32.0f / 49.0f);
        for (int k : c.keys)
            rig.key(k);
        rig.run(22050);
        auto numbers = rig.noteNumbers(0x10);
        ASSERT_GE(numbers.size(), c.expected.size()) << c.mode;
        numbers.resize(c.expected.size());
        EXPECT_EQ(c.expected, numbers) << c.mode;
    }
}

TEST(StepSequencerV2Engine, ModWheelIsCapturedIntoSteps) {
    EngineRig rig;
    rig.set(22, 1.0f / 3.0f); // Ctrl 1
    rig.set(17, 1.0f);
    rig.run(64);
    const size_t before = rig.child->events.size();
    rig.controller(1, 127);
    EXPECT_EQ(before, rig.child->events.size()); // consumed
    // Recording runs the sequence without a key. Five beats are twenty steps, enough to pass all
    // sixteen and write the wheel value into each.
    rig.run(5 * 22050);
    for (int s = 0; s < 16; ++s)
        EXPECT_FLOAT_EQ(1.0f, rig.sequencer->getStep(s).control1) << s;
}

TEST(StepSequencerV2Engine, TargetMessagesFollowTheSteps) {
    EngineRig rig;
    rig.set(20, 1.0f); // click while recording
    rig.set(17, 1.0f);
    rig.run(2 * 22050);
    const auto gates = rig.child->sent("SqGt");
    ASSERT_FALSE(gates.empty());
    EXPECT_NE(gates.end(), std::find(gates.begin(), gates.end(), 1.0f));
    EXPECT_FLOAT_EQ(0.5f, rig.child->sent("SqNt").back());
    // The default velocity of 0.5 becomes the whole number 63 (127.9 * 0.5, cut off) before it is
    // sent as a share of 127, so the target gets slightly less than 0.5.
    EXPECT_FLOAT_EQ(63.0f / 127.0f, rig.child->sent("SqVl").back());
    EXPECT_FLOAT_EQ(0.5f, rig.child->sent("SqC1").back());
    const auto clicks = rig.child->sent("Clck");
    ASSERT_GE(clicks.size(), 2u);
    EXPECT_FLOAT_EQ(1.0f, clicks[0]); // accent on step 0
    EXPECT_FLOAT_EQ(0.0f, clicks[1]);
}

// The target hears a chord's gate close once per note when the step's notes end at its gate,
// and once after all of them when a step that is off ends what still sounds.
TEST(StepSequencerV2Engine, ChordGateClosesOncePerNote) {
    EngineRig rig;
    rig.set(23, 0.5f);            // Poly(Seq)
    rig.set(57, 29.0f / 49.0f);   // step 1's second note: +4
    rig.set(26, 0.0f);            // step 2 off
    rig.run(512);                 // the mode change resets the sequence here
    rig.key(60);
    rig.run(4000);                // step 1 plays 60 and 64; its gate closes at about half the step
    EXPECT_EQ((std::vector<int>{60, 64}), rig.noteNumbers(0x10));
    // Gate values sent before the key are left out by searching for the first 1. What follows it
    // is one opening for the chord and a close for each of its two notes.
    const std::vector<float> gates = rig.child->sent("SqGt");
    const auto opened = std::find(gates.begin(), gates.end(), 1.0f);
    ASSERT_NE(gates.end(), opened);
    EXPECT_EQ((std::vector<float>{1.0f, 0.0f, 0.0f}), std::vector<float>(opened, gates.end()));
    const std::size_t before = rig.child->sent("SqGt").size();
    rig.run(4000);                // step 2 (off) starts: nothing sounds, the gate is reported closed once
    const std::vector<float> later = rig.child->sent("SqGt");
    EXPECT_EQ((std::vector<float>{0.0f}), std::vector<float>(later.begin() + static_cast<long>(before), later.end()));
}

TEST(StepSequencerV2Engine, TransportJumpResets) {
    EngineRig rig;
    rig.set(16, 1.0f);
    rig.run(1024);
    EXPECT_TRUE(rig.sequencer->isRunning());
    // The play switch stays on throughout, so the stop comes from the update call alone.
    rig.sequencer->update(0, 1.0);
    EXPECT_FALSE(rig.sequencer->isRunning());
    EXPECT_GE(rig.allNotesOff(), 1);
}

TEST(StepSequencerV2Engine, WithoutATempoChildrenRenderWholeBlocks) {
    EngineRig rig;
    // Both tempo factors are 0, so no step boundary can be placed. The held key starts no note,
    // yet the child must still receive all 2048 frames.
    rig.stream.samplesPerBeat = 0.0;
    rig.stream.beatsPerSample = 0.0;
    rig.sequencer->update(0, 0.0);
    rig.key(60);
    rig.run(2048, 512);
    EXPECT_EQ(2048, rig.child->frames);
    EXPECT_TRUE(rig.notes(0x10).empty());
}

TEST(StepSequencerV2Engine, RunningAllocatesNothing) {
    EngineRig rig;
    rig.set(23, 0.5f);
    rig.run(64);
    rig.key(60);
    rig.key(64);
    // The counter starts after the setup and the key presses, so it covers the rendering alone.
    // The recording child runs inside it too and must store its events without allocating.
    zorv::test::ScopedAllocationCounter counter;
    rig.run(22050, 256);
    EXPECT_EQ(0u, counter.count());
}

} // namespace ZORV_TEST_FILE

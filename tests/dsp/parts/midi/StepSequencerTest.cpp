/*
 * Drives the step sequencer block by block and checks the notes it sends, in order and by sample
 * time. The sequencer calls the recording handler, which adds its block start to the offset it is
 * given; runs over several blocks must therefore advance that start after each block. Free-running
 * tests turn host sync off, while the synced ones set the stream's beat length and flagA and raise
 * restartPending before the first block.
 */
#include "dsp/parts/midi/StepSequencer.h"

#include "tests/dsp/parts/midi/NoteRecordingHandler.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

#include <gtest/gtest.h>

namespace ZORV_TEST_FILE {

using zorv::test::NoteRecordingHandler;
using Sequencer32 = Vantor::Q6Z::Midi::StepSequencer<32, 4>;
using Sequencer128 = Vantor::Q6Z::Midi::StepSequencer<128, 1>;

// Runs `blocks` blocks of `frames`, keeping the handler's block start in step.
template <typename S>
void runSequencer(S& sequencer, NoteRecordingHandler& handler, int blocks, int frames) {
    for (int b = 0; b < blocks; ++b) {
        sequencer.process(frames);
        handler.blockStart += frames;
    }
}

// A free-running sequencer (no host sync) with track 1 playing `notes` from step 0.
template <typename S>
void fillTrack(S& sequencer, const std::vector<int>& notes) {
    sequencer.hostSync = false;
    for (size_t i = 0; i < notes.size(); ++i)
        sequencer.tracks[0].steps[i].note = notes[i];
    // The pattern is made as long as the list, which must fit in the track's step array.
    sequencer.stepCount = static_cast<int>(notes.size());
}

TEST(MultiTrackStepSequencer, HostSyncWaitsForTheNextBeat) {
    NoteRecordingHandler handler;
    handler.stream.songPosition = 1.25;
    handler.stream.samplesPerBeat = 22050.0;
    handler.stream.flagA = 1;
    Sequencer32 sequencer(&handler);
    sequencer.restartPending = true;
    sequencer.stepLength = 5512; // a quarter beat
    for (int i = 0; i < 32; ++i)
        sequencer.tracks[0].steps[static_cast<size_t>(i)].note = 40 + i;
    sequencer.process(512);
    // From beat 1.25 the next whole beat is three quarters away, 22050 - 5512 = 16538 samples; the
    // first block uses up 512 and leaves 16026.
    EXPECT_EQ(22050 - 5512 - 512, sequencer.startDelay);
    handler.blockStart += 512;
    runSequencer(sequencer, handler, 40, 512);
    ASSERT_FALSE(handler.notes.empty());
    EXPECT_TRUE(handler.notes[0].on);
    EXPECT_EQ(40 + 8, handler.notes[0].note); // beat 2's step: 2 * 22050 / 5512
    EXPECT_EQ(22050 - 5512, handler.notes[0].time);
}

TEST(MultiTrackStepSequencer, FullGatesOrderNoteOffsAndOnsAtOneOffset) {
    struct Case {
        bool useGlobalGate;
        bool offFirst;
    };
    // Both gates are full in either case, so 60 ends at 1000, just where 62 starts. The choice of
    // gate decides the order: off before on with the global gate, on before off with the step
    // gates.
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        NoteRecordingHandler handler;
        Sequencer32 sequencer(&handler);
        fillTrack(sequencer, {60, 62, 64});
        sequencer.stepLength = 1000;
        sequencer.useGlobalGate = c.useGlobalGate;
        sequencer.globalGate = 1.0f;
        sequencer.stepGates.fill(1.0f);
        runSequencer(sequencer, handler, 4, 512);
        ASSERT_GE(handler.notes.size(), 4u);
        const auto& a = handler.notes[1];
        const auto& b = handler.notes[2];
        EXPECT_EQ(a.time, b.time);
        EXPECT_EQ(1000, a.time);
        EXPECT_EQ(c.offFirst, !a.on) << c.useGlobalGate;
        EXPECT_EQ(c.offFirst ? 60 : 62, a.note);
        EXPECT_EQ(c.offFirst ? 62 : 60, b.note);
    }
}

TEST(MultiTrackStepSequencer, TieHoldsTheNote) {
    NoteRecordingHandler handler;
    Sequencer32 sequencer(&handler);
    fillTrack(sequencer, {60, Sequencer32::kTie, 62, 130});
    sequencer.stepLength = 1000;
    runSequencer(sequencer, handler, 6, 512);
    ASSERT_GE(handler.notes.size(), 3u);
    EXPECT_TRUE(handler.notes[0].on);
    EXPECT_FALSE(handler.notes[1].on); // 60 ends only after the tied step
    EXPECT_EQ(60, handler.notes[1].note);
    // The tied step runs from 1000 to 2000 and the gate closes halfway through it; without the tie
    // 60 would end at 500.
    EXPECT_EQ(1500, handler.notes[1].time);
    EXPECT_TRUE(handler.notes[2].on);
    EXPECT_EQ(62, handler.notes[2].note);
}

TEST(MultiTrackStepSequencer, TransportStopEndsNotesAtTheLastEventTime) {
    NoteRecordingHandler handler;
    handler.stream.samplesPerBeat = 22050.0;
    handler.stream.flagA = 1;
    Sequencer32 sequencer(&handler);
    sequencer.stepLength = 400;
    sequencer.tracks[0].steps[0].note = 60;
    sequencer.tracks[0].steps[1].note = 62;
    sequencer.stepCount = 2;
    sequencer.restartPending = true;
    sequencer.process(512); // 60 from 0 to 200, 62 from 400
    handler.blockStart += 512;
    ASSERT_EQ(3u, handler.notes.size());
    // 62 would end at sample 600, but flagA at 0 ends it as this block is processed. The note-off
    // carries offset 400, that of the last event before the stop, and the new block start of 512
    // brings it to 912.
    handler.stream.flagA = 0;
    sequencer.process(512);
    ASSERT_EQ(4u, handler.notes.size());
    EXPECT_FALSE(handler.notes[3].on);
    EXPECT_EQ(62, handler.notes[3].note);
    EXPECT_EQ(512 + 400, handler.notes[3].time);
    EXPECT_TRUE(sequencer.restartPending);
}

TEST(MultiTrackStepSequencer, SwingAlternatesStepLengths) {
    NoteRecordingHandler handler;
    Sequencer32 sequencer(&handler);
    fillTrack(sequencer, {60, 61, 62, 63, 64, 65});
    sequencer.stepLength = 1000;
    sequencer.swing = 0.2f;
    runSequencer(sequencer, handler, 12, 500);
    std::vector<int64_t> starts;
    for (const auto& n : handler.notes)
        if (n.on)
            starts.push_back(n.time);
    ASSERT_GE(starts.size(), 5u);
    // Swing 0.2 makes steps of 1200 and 800 samples in turn, the long one first, so a pair still
    // lasts 2000. Odd i measures the gap after a long step.
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_EQ(i % 2 == 1 ? 1200 : 800, starts[i] - starts[i - 1]) << i;
}

TEST(MultiTrackStepSequencer, ZeroOrNegativeStepLengthsStillMoveOn) {
    for (int length : {0, -40}) {
        NoteRecordingHandler handler;
        Sequencer128 sequencer(&handler);
        fillTrack(sequencer, {60, 61});
        sequencer.stepLength = length;
        sequencer.process(64); // returns: every step lasts at least a sample
        EXPECT_GE(handler.notes.size(), 2u) << length;
    }
}

TEST(MultiTrackStepSequencer, LegatoOnFourTracksAllocatesNothing) {
    NoteRecordingHandler handler;
    Sequencer32 sequencer(&handler);
    sequencer.hostSync = false;
    sequencer.legato = true;
    sequencer.stepLength = 100;
    for (auto& track : sequencer.tracks)
        for (size_t i = 0; i < track.steps.size(); ++i)
            track.steps[i].note = 40 + static_cast<int>(i % 7);
    // Counting starts after the setup, and the handler's reserved 8192 notes cover the run: 20480
    // samples at 100 a step give about 205 steps on each of four tracks, some 1640 events at most.
    zorv::test::ScopedAllocationCounter counter;
    runSequencer(sequencer, handler, 40, 512);
    EXPECT_EQ(0u, counter.count());
    int ons = 0;
    int offs = 0;
    for (const auto& n : handler.notes)
        (n.on ? ons : offs) += 1;
    EXPECT_GT(ons, 100);
    // A track may still hold one note when the run stops, so up to four note-ons can lack their
    // note-off; more would mean notes left hanging.
    EXPECT_GE(ons - offs, 0);
    EXPECT_LE(ons - offs, 4);
}

} // namespace ZORV_TEST_FILE

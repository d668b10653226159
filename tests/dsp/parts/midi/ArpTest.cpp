/*
 * Steps an Arp by hand, with no clock running, and compares the notes its handler records with
 * expected sequences. A tick plays or rests at the current position and ends the note sounding
 * before; advance then moves the position according to mode, octave count and leap. Some tests
 * skip the handler and inspect the position, the cycle end or the pattern table directly.
 */
#include "dsp/parts/midi/Arp.h"

#include "tests/dsp/parts/midi/NoteRecordingHandler.h"
#include "tests/support/TestFileNamespace.h"

#include <gtest/gtest.h>

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::Midi::Arp;
using zorv::test::NoteRecordingHandler;

// Plays `steps` steps: a tick, then an advance, as an owner's clock would.
std::vector<int> arpPlay(Arp& arp, NoteRecordingHandler& handler, int steps) {
    for (int i = 0; i < steps; ++i) {
        // The tick comes before the advance so that the starting position itself is heard; the
        // other way round, each sequence would lose its first note.
        arp.tick(i);
        arp.advance();
    }
    return handler.noteOns();
}

TEST(ArpNoteOrder, ModesOctavesAndLeaps) {
    struct Case {
        const char* what;
        std::vector<int> held;
        int mode;
        int octaves;
        int leap;
        // An index into the keys in the order they were added, not by pitch: with 64 and 60 held,
        // the lower key is index 1.
        int startIndex;
        std::vector<int> expected;
    };
    // A leap alternates with a return to one key past the last base. With leap 2 the indices run
    // 0, 2, 1, 3, 2, 4, 3, which gives 60, 64, 62, 65, 64, 67, 65. Mode 3 turns round without
    // repeating the end notes, while mode 4 plays 79 and 60 twice.
    const Case cases[] = {
        {"up and down", {60, 64, 67}, 3, 2, 1, 0, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64}},
        {"up and down repeat", {60, 64, 67}, 4, 2, 1, 0, {60, 64, 67, 72, 76, 79, 79, 76, 72, 67, 64, 60, 60, 64}},
        {"up from the lower key", {64, 60}, 1, 2, 1, 1, {60, 64, 72, 76, 60}},
        {"down", {60, 64, 67}, 2, 2, 1, 2, {67, 64, 60, 79, 76, 72, 67}},
        {"as played", {67, 60, 64}, 0, 2, 1, 0, {67, 60, 64, 79, 72, 76, 67}},
        {"leap 2", {60, 62, 64, 65, 67, 69}, 0, 1, 2, 0, {60, 64, 62, 65, 64, 67, 65}},
        {"leap 3", {60, 62, 64, 65, 67, 69, 71}, 0, 1, 3, 0, {60, 65, 62, 67, 64, 69, 65}},
        {"a duplicate is never the nearest", {60, 60, 64}, 1, 1, 1, 0, {60, 64, 60, 64}},
    };
    for (const Case& c : cases) {
        // A new handler and arpeggiator for each case keep recorded notes and step state from
        // leaking into the next.
        NoteRecordingHandler handler;
        Arp arp(&handler);
        for (int n : c.held)
            arp.addNote(n, 100);
        arp.mode = c.mode;
        arp.octaveCount = c.octaves;
        arp.leapCount = c.leap;
        arp.position.index = c.startIndex;
        EXPECT_EQ(c.expected, arpPlay(arp, handler, static_cast<int>(c.expected.size()))) << c.what;
    }
}

TEST(ArpNoteOrder, RandomIndexPastTheEndWrapsToZero) {
    NoteRecordingHandler handler;
    Arp arp(&handler);
    for (int n : {60, 64, 67})
        arp.addNote(n, 100);
    arp.mode = Arp::kRandom;
    arp.random = []() noexcept { return 0.9f; };
    // Starting at 1 shows that the 0 expected below was set by the call and was not there already.
    arp.position.index = 1;
    arp.nextIndex();
    EXPECT_EQ(0, arp.position.index);
    EXPECT_EQ(1, arp.randomCounter);
}

TEST(ArpNoteOrder, CycleEndPerMode) {
    struct Case {
        int mode;
        // Index, direction flag and octave. The flag matters in mode 3: index 0 in octave 0 ends
        // the cycle when it is false, but not when it is true. Mode 1 ends only in the top octave,
        // whereas mode 0 ends at the last key even in octave 0.
        Arp::Position at;
        bool end;
    };
    // Held 60, 64, 67 over two octaves: lowest index 0, highest 2.
    const Case cases[] = {
        {0, {2, true, 0}, true},  {0, {1, true, 1}, false},  {1, {2, true, 1}, true},  {1, {2, true, 0}, false},
        {2, {0, false, 0}, true}, {2, {0, false, 1}, false}, {3, {0, false, 0}, true}, {3, {0, true, 0}, false},
        {4, {0, false, 0}, true}, {5, {2, true, 1}, true},   {6, {2, true, 1}, true},  {6, {2, false, 1}, false},
    };
    NoteRecordingHandler handler;
    Arp arp(&handler);
    for (int n : {60, 64, 67})
        arp.addNote(n, 100);
    arp.octaveCount = 2;
    for (const Case& c : cases) {
        arp.mode = c.mode;
        // The position is passed in, so one arpeggiator serves the whole table and only its mode
        // changes between cases.
        EXPECT_EQ(c.end, arp.atCycleEnd(c.at)) << c.mode << " " << c.at.index << " " << c.at.octave;
    }
    // With cycle reset, a leap at the end of the cycle starts the next cycle plainly.
    arp.mode = 0;
    arp.leapCount = 2;
    arp.cycleReset = true;
    // The last held key is a cycle end in mode 0, as the first table row shows. The advance
    // therefore drops the saved leap position, goes to index 0 and moves up an octave.
    arp.position = {2, true, 0};
    arp.saved = {1, true, 0};
    arp.advance();
    EXPECT_EQ(0, arp.position.index);
    EXPECT_EQ(1, arp.position.octave);
    // An index of -1 means that no leap is pending.
    EXPECT_EQ(-1, arp.saved.index);
}

TEST(ArpSteps, RestsStillEndTheSoundingNote) {
    NoteRecordingHandler handler;
    Arp arp(&handler);
    arp.addNote(60, 90);
    arp.patternIndex = 2; // 0, 1, 0, 1
    // Ticks fall at 0, 10, 20 and 30. The first is a rest with nothing sounding, so it records
    // nothing; the others give an on, an off and an on. Without an advance the position stays on
    // the one held key.
    for (int i = 0; i < 4; ++i)
        arp.tick(10 * i);
    ASSERT_EQ(3u, handler.notes.size());
    EXPECT_TRUE(handler.notes[0].on);
    EXPECT_EQ(10, handler.notes[0].time);
    EXPECT_EQ(90, handler.notes[0].velocity);
    EXPECT_FLOAT_EQ(1.0f, handler.notes[0].value);
    EXPECT_FALSE(handler.notes[1].on); // the rest at step 3 ends it
    EXPECT_EQ(20, handler.notes[1].time);
    EXPECT_TRUE(handler.notes[2].on);
    // The step counter runs on to 4 after the fourth tick, although the pattern's last index is 3.
    EXPECT_EQ(4, arp.patternStep);
}

TEST(ArpSteps, NothingPlaysWithoutHeldNotesAndOffsMatchTheirOns) {
    NoteRecordingHandler handler;
    Arp arp(&handler);
    arp.tick(0);
    EXPECT_TRUE(handler.notes.empty());
    arp.addNote(60, 100);
    arp.octaveCount = 2;
    arp.tick(0);   // 60
    arp.advance(); // as played: octave 1
    arp.removeNote(60);
    // The key is gone and the position is already an octave up, so the off must come from the note
    // remembered as sounding. Worked out from the position it would be 72, and 60 would hang.
    arp.tick(5);
    ASSERT_EQ(2u, handler.notes.size());
    EXPECT_FALSE(handler.notes[1].on);
    EXPECT_EQ(60, handler.notes[1].note);
    EXPECT_EQ(-1, arp.getSoundingNote());
}

TEST(ArpSteps, PatternTable) {
    const std::vector<std::vector<float>> table = {{1, 1, 1, 1}, {1, 1, 2},    {0, 1, 0, 1}, {2, 1, 1}, {1, 1, 0, 1},
                                                   {2, 0, 1},    {1, 1, 1, 0}, {0, 0, 1, 1}, {1, 0, 2}, {1, 1, 0, 0}};
    // The row lookup is unchecked, so a larger kPatternCount needs a matching row in the table
    // first. Comparing whole vectors checks each pattern's length along with its values.
    for (int i = 0; i < Arp::kPatternCount; ++i) {
        const Arp::Pattern p = Arp::patterns(i);
        EXPECT_EQ(table[static_cast<size_t>(i)], std::vector<float>(p.values, p.values + p.length)) << i;
    }
}

} // namespace ZORV_TEST_FILE

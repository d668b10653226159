// The held-note stack: one table of presses and releases per priority mode.
#include "dsp/parts/midi/NoteStack.h"

#include "tests/support/TestFileNamespace.h"
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// Kind 0x10 with a velocity above 0 makes a plain note-on; fields not set here keep the record's
// defaults.
MidiEventRecord noteStackPress(int note) {
    MidiEventRecord record;
    record.status = 0x10;
    record.data1 = static_cast<uint8_t>(note);
    record.data2 = 100;
    return record;
}

// A step: press (answer: sounds) or release (answer: the note that sounds next, -1 none).
struct NoteStackStep {
    bool press;
    int note;
    int answer;
};

struct NoteStackCase {
    const char* name;
    int mode;
    std::vector<NoteStackStep> steps;
};

// push answers whether the new note sounds, remove which held note sounds afterwards. In the
// lowest case 64 pressed over 55 stays silent, releasing 55 brings back 60, and releasing 60 lets
// 64 through at last.
TEST(NoteStack, PriorityModesDecideWhatSounds) {
    const NoteStackCase cases[] = {
        {"lowest", NoteStack::Lowest, {{true, 60, 1}, {true, 55, 1}, {true, 64, 0}, {false, 55, 60}, {false, 60, 64}}},
        {"first", NoteStack::First, {{true, 60, 1}, {true, 62, 0}, {false, 60, 62}, {false, 62, -1}}},
        {"highest", NoteStack::Highest, {{true, 60, 1}, {true, 55, 0}, {true, 64, 1}, {false, 64, 60}}},
        {"last", NoteStack::Last, {{true, 60, 1}, {true, 55, 1}, {true, 64, 1}, {false, 64, 55}, {false, 55, 60}}},
        {"releasing the last", NoteStack::Last, {{true, 60, 1}, {false, 60, -1}, {false, 61, -1}}},
    };
    for (const NoteStackCase& c : cases) {
        SCOPED_TRACE(c.name);
        NoteStack stack;
        stack.setPriority(c.mode);
        for (const NoteStackStep& step : c.steps) {
            if (step.press) {
                EXPECT_EQ(step.answer == 1, stack.push(noteStackPress(step.note))) << "press " << step.note;
            } else {
                // Null means no note is left to sound; releasing 61 on the emptied stack gives the
                // same answer as releasing the last held note.
                const MidiEventRecord* next = stack.remove(step.note);
                EXPECT_EQ(step.answer, next != nullptr ? next->data1 : -1) << "release " << step.note;
            }
        }
    }
}

TEST(NoteStack, RepeatedKeyKeepsOneNewestEntryAndTheSeventeenthDropsTheOldest) {
    NoteStack stack;
    stack.push(noteStackPress(60));
    stack.push(noteStackPress(62));
    MidiEventRecord again = noteStackPress(60);
    // Velocity 7 marks the second press, so index 1 below shows that the new record replaced the
    // old one, and 62 at index 0 that the key moved to the newest end.
    again.data2 = 7;
    stack.push(again);
    ASSERT_EQ(2, stack.size());
    EXPECT_EQ(62, stack.get(0)->data1);
    EXPECT_EQ(7, stack.get(1)->data2);

    // An entry is the record's 20 common bytes: transposition, fine offset and gain are kept, the
    // per-note bend bytes after them are not.
    MidiEventRecord full = noteStackPress(70);
    full.transposition = -12;
    full.fine = 0.25f;
    full.gain = 0.5f;
    full.noteBendUp = 48;
    full.noteBendDown = 24;
    stack.push(full);
    const MidiEventRecord* kept = stack.get(2);
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ(-12, kept->transposition);
    EXPECT_FLOAT_EQ(0.25f, kept->fine);
    EXPECT_FLOAT_EQ(0.5f, kept->gain);
    EXPECT_EQ(0, kept->noteBendUp);
    EXPECT_EQ(0, kept->noteBendDown);
    EXPECT_EQ(nullptr, stack.get(-1));

    stack.clear();
    // Seventeen presses, 40 to 56, go into sixteen places: 40 falls out, 41 becomes index 0 and 56
    // index 15, which leaves index 16 past the end.
    for (int note = 40; note < 57; ++note)
        stack.push(noteStackPress(note));
    ASSERT_EQ(16, stack.size());
    EXPECT_EQ(41, stack.get(0)->data1);
    EXPECT_EQ(56, stack.get(15)->data1);
    EXPECT_EQ(nullptr, stack.get(16));
}

} // namespace ZORV_TEST_FILE

// The held-note list (order, change count, sustain flags, out-of-range numbers) and the triad
// recogniser over one table of note sequences.
#include "dsp/parts/midi/HeldNotes.h"
#include "dsp/parts/midi/CurrentOrLastTriad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TEST(HeldNotesList, KeepsPressOrderAndCountsChanges) {
    HeldNotes held;
    for (const int note : {64, 60, 67})
        held.noteOn(note);
    EXPECT_EQ(3, held.size());
    EXPECT_EQ(64, held.first());
    EXPECT_EQ(67, held.last());
    EXPECT_EQ(67, held.highest());
    EXPECT_EQ(60, held.lowest());
    // The change count moves only when the list does: a repeated press and a release of an unheld
    // note leave it, the release of 64 adds one.
    const int32_t changes = held.changes();
    held.noteOn(60);  // already held
    held.noteOff(61); // not held
    EXPECT_EQ(changes, held.changes());
    held.noteOff(64);
    EXPECT_EQ(60, held.first());
    EXPECT_EQ(changes + 1, held.changes());
    // Two notes are still held here, yet clearing them counts as one change; an empty list answers
    // -1 for its first and highest note.
    held.clear();
    EXPECT_EQ(-1, held.first());
    EXPECT_EQ(-1, held.highest());
    EXPECT_EQ(changes + 2, held.changes());
}

TEST(HeldNotesList, NumbersOutsideTheMidiRangeAreIgnored) {
    CurrentOrLastTriad triad;
    for (const int note : {128, 200, 255, -1, 1000}) {
        triad.noteOn(note);
        EXPECT_FALSE(triad.contains(note));
    }
    EXPECT_EQ(0, triad.size());
    EXPECT_EQ(0, triad.changes());
    // All 128 valid numbers must fit at once. With all twelve pitch classes held, the name is
    // still A-Maj, the one a lone C gives in the table further down.
    for (int note = 0; note < 128; ++note)
        triad.noteOn(note);
    EXPECT_EQ(128, triad.size());
    char name[8];
    triad.getName(name);
    EXPECT_EQ(std::string("A-Maj"), name);
}

TEST(HeldNotesList, SustainFlagsMoveWithTheirNotes) {
    HeldNotes_withSustain held;
    held.noteOn(60);
    held.noteOn(62);
    held.noteOn(64);
    held.setFlag(62, true);
    held.setFlag(64, true);
    // Releasing the oldest note moves the later ones up in press order; a flag tied to position
    // would now answer for the wrong note.
    held.noteOff(60);
    EXPECT_TRUE(held.isFlagged(62));
    EXPECT_TRUE(held.isFlagged(64));
    const int32_t changes = held.changes();
    held.noteOn(62); // re-struck: flag cleared, nothing else
    EXPECT_FALSE(held.isFlagged(62));
    EXPECT_EQ(changes, held.changes());
    EXPECT_FALSE(held.isFlagged(70));
}

namespace {

// One step presses or releases all its notes in turn; the name is compared once after the last of
// them, so names passed through midway go unchecked.
struct TriadStep {
    bool on;
    std::vector<int> notes;
    const char* name; // after the step
};

struct TriadCase {
    const char* what;
    std::vector<TriadStep> steps;
};

} // namespace

// Cases are sequences because the reported chord depends on what came before: with C E G released,
// a lone D still reads C-Maj, while E and G sharp after A minor already read E-Maj.
TEST(TriadRecognition, NamesChordsAndKeepsThemThroughThinningAndAdditions) {
    const TriadCase cases[] = {
        {"C E G from the second note, kept after G is released",
         {{true, {60}, "A-Maj"}, {true, {64}, "C-Maj"}, {true, {67}, "C-Maj"}, {false, {67}, "C-Maj"}}},
        {"A minor, then E major",
         {{true, {57, 60, 64}, "A-min"},
          {false, {57, 60, 64}, "A-min"},
          {true, {64, 68}, "E-Maj"},
          {true, {71}, "E-Maj"}}},
        {"C sus4", {{true, {60, 65, 67}, "C-sus4"}}},
        {"G sus4 from C D G", {{true, {60, 62, 67}, "G-sus4"}}},
        {"a lone note of another root",
         {{true, {60, 64, 67}, "C-Maj"}, {false, {60, 64, 67}, "C-Maj"}, {true, {62}, "C-Maj"}}},
        {"a dominant seventh keeps the name", {{true, {60, 64, 67}, "C-Maj"}, {true, {70}, "C-Maj"}}},
        {"a major seventh keeps the name", {{true, {60, 64, 67}, "C-Maj"}, {true, {71}, "C-Maj"}}},
    };
    for (const TriadCase& c : cases) {
        SCOPED_TRACE(c.what);
        CurrentOrLastTriad triad;
        for (const TriadStep& step : c.steps) {
            for (const int note : step.notes) {
                if (step.on)
                    triad.noteOn(note);
                else
                    triad.noteOff(note);
            }
            // Preset so that a getName that writes nothing fails the comparison instead of reading
            // stray bytes. The longest name in the table, C-sus4, takes seven of the eight bytes
            // with its terminator.
            char name[8] = "?";
            const int code = triad.getName(name);
            EXPECT_EQ(std::string(step.name), name);
            EXPECT_EQ(std::string(CurrentOrLastTriad::nameOf(code)), name);
        }
    }
}

// C E G B flat gets a shape of its own, 9, whereas C E G B does not become shape 10 and its root
// is still C. Roots count semitones up from A, so C is 3.
TEST(TriadRecognition, SeventhsAreTakenOnlyWhenTheirComparisonClassDiffers) {
    CurrentOrLastTriad dominant;
    for (const int note : {60, 64, 67, 70})
        dominant.noteOn(note);
    EXPECT_EQ(9, dominant.shape());
    CurrentOrLastTriad major;
    for (const int note : {60, 64, 67, 71})
        major.noteOn(note);
    EXPECT_NE(10, major.shape());
    EXPECT_EQ(3, major.root());
}

TEST(TriadRecognition, ThinningDropsTheMostClashingClassesFirst) {
    // A3 C4 D4 E4 G4: D (cost 8.2) goes first, then C (7.1, tied with E, the lower class).
    // The A-minor before stays: {A, E, G} is no listed shape.
    CurrentOrLastTriad triad;
    for (const int note : {57, 60, 64})
        triad.noteOn(note);
    ASSERT_EQ(1, triad.code());
    triad.noteOn(67); // A C E G: a minor seventh, same comparison class as the triad
    triad.noteOn(62);
    EXPECT_EQ(1, triad.code());
    EXPECT_EQ(0, triad.root());
}

// The first six notes are six different classes; 71, 70 and 61 add a seventh, eighth and ninth.
// From the seventh on, shape and root read 0 while the code stays. Root 0 also stands for A, so it
// says little without the shape.
TEST(TriadRecognition, SevenOrMoreClassesKeepTheReportedChordButForgetItsShape) {
    CurrentOrLastTriad triad;
    for (const int note : {60, 62, 64, 65, 67, 69})
        triad.noteOn(note);
    const int code = triad.code();
    for (const int note : {71, 70, 61}) {
        triad.noteOn(note);
        EXPECT_EQ(code, triad.code());
        EXPECT_EQ(0, triad.shape());
        EXPECT_EQ(0, triad.root());
    }
}

TEST(TriadRecognition, ARepeatedNoteOnLeavesTheChangeCount) {
    CurrentOrLastTriad triad;
    triad.noteOn(60);
    const int32_t changes = triad.changes();
    triad.noteOn(60);
    EXPECT_EQ(changes, triad.changes());
}

} // namespace ZORV_TEST_FILE

/*
 * Checks the sequencer's parameter table and the way patterns move between parameters, files and
 * presets. Parameters are set by index and read back as values or as decoded steps, while folders,
 * saving and group resets go through numbered properties. ScopedMemoryQ6Files stands in for the
 * disk and logs each opened path with r: or w: in front. The folder has to be set before a preset
 * is selected, because the selection is what loads the file. Selecting loads at once until the
 * sequencer has rendered; from then on the load waits for idle().
 */
#include "dsp/parts/midi/StepSequencerV2.h"

#include "dsp/core/base/Q6ParameterType.h"
#include "tests/dsp/parts/midi/MidiPartTestRig.h"
#include "tests/support/MemoryQ6Files.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/ScopedWriteFolder.h"

#include <cmath>
#include <string>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::MidiPartRig;
using zorv::test::RecordingChildPart;
using zorv::test::ScopedMemoryQ6Files;

// A sequencer at index 0 feeding a recording child (index 1, its control target).
struct PatternRig : MidiPartRig {
    // Unlike a rig meant for playing, this one neither calls idle() nor switches the sequencer on.
    // Tests can therefore see the untouched defaults and the state before a control target is
    // found.
    PatternRig() {
        sequencer = new StepSequencerV2(&patch, &stream);
        addSlot(sequencer, kQ6CategoryMidiPart);
        child = addRecorder(kQ6CategoryInstrument);
        patch.setPartChildCount(0, 1);
        install();
    }
    // The sizes passed include the terminating zero. A pattern's path is the folder, "Step
    // Sequencer", the subfolder and the preset's name with .stsq.
    void setFolder(const char* folder, const char* subfolder) {
        sequencer->setProperty(1000, folder, static_cast<int64_t>(std::strlen(folder) + 1));
        sequencer->setProperty(1003, subfolder, static_cast<int64_t>(std::strlen(subfolder) + 1));
    }
    float value(int index) const { return sequencer->getParameter(index); }
    StepSequencerV2* sequencer = nullptr;
    RecordingChildPart* child = nullptr;
};

TEST(StepSequencerV2Pattern, TableRowsNamesTypesAndDefaults) {
    PatternRig rig;
    EXPECT_EQ(229, rig.sequencer->getCount(0));
    struct Row {
        int index;
        const char* id;
        const char* name;
        int kind;
        float value;
    };
    // The rows of a step come in banks of sixteen, one index per step: On from 25, the four notes
    // from 41, 57, 73 and 89, velocity from 105. Ids count steps from 1 and getStep from 0, so
    // SeqVelo3 is index 107 and belongs to getStep(2). Names are compared exactly, trailing spaces
    // included.
    const Row rows[] = {
        {0, "SeqOn", "On", 14, 0.0f},
        {4, "SeqGrid", "Grid", 17, 0.27f},
        {10, "SeqRestartKey", "Restart Key", 17, 0.273f},
        {14, "SeqCtrl1Smooth", "Ctrl1 Smooth", 1, 0.0f},
        {15, "SeqCtrl2Smooth", "Ctrl1 Smooth", 1, 0.0f},
        {19, "SeqAutoJoin", "Auto Join ", 14, 1.0f},
        {24, "SeqNumSteps", "Num Steps", 10, 1.0f},
        {25, "SeqOn1", "On 1", 14, 1.0f},
        {41, "SeqNote1a", "Note 1-1 ", 10, 0.5f},
        {42, "SeqNote2a", "Note 2-1", 10, 0.5f},
        {57, "SeqNote1b", "Note 1-2 ", 17, 0.0f},
        {73, "SeqNote1c", "Note 1-3 ", 17, 0.0f},
        {104, "SeqNote16d", "Note 16-4", 17, 0.0f},
        {105, "SeqVelo1", "Velo1", 1, 0.5f},
        {136, "SeqJoin16", "Join16", 14, 0.0f},
        {137, "SeqCtrl11", "Ctrl1 1", 1, 0.5f},
        {168, "SeqCtrl216", "Ctrl2 16", 1, 0.5f},
        {184, "SeqNoteMode16", "Note Mode 16", 17, 0.0f},
        {185, "SeqNoteGate1", "Note Gate 1", 1, 0.5f},
        {201, "SeqPreset", "Preset", 17, 0.0f},
        {202, "SeqFactory", "Save2Factory", 14, 0.0f},
        {203, "Rsrvd1", "-", 17, 0.5f},
        {222, "GRsrvd4", "-", 17, 0.0f},
        {223, "GRsrvd5", "-", 17, 0.5f},
        {228, "GRsrvd10", "-", 17, 1.0f},
    };
    for (const Row& row : rows) {
        const xrParameterEntry* e = rig.sequencer->getParameterInfo(row.index);
        ASSERT_NE(nullptr, e) << row.index;
        EXPECT_STREQ(row.id, e->id) << row.index;
        EXPECT_STREQ(row.name, e->name) << row.index;
        EXPECT_EQ(0, e->group) << row.index;
        EXPECT_FLOAT_EQ(row.value, e->defaultValue) << row.index;
        EXPECT_FLOAT_EQ(row.value, rig.value(row.index)) << row.index;
        if (row.kind == 1) {
            EXPECT_GE(e->type->getKind(), 1) << row.index; // percent types
        } else {
            EXPECT_EQ(row.kind, e->type->getKind()) << row.index;
        }
    }
    char text[32];
    // The grid has sixteen positions, so 0.27 * 15 = 4.05 selects position 4, a quarter of a beat.
    rig.sequencer->getParameterInfo(4)->type->valueText(text, sizeof text, 0.27f);
    EXPECT_STREQ("1/16", text);
    EXPECT_FLOAT_EQ(0.25f, rig.sequencer->getGridBeats());
    EXPECT_EQ(24, rig.sequencer->getRestartKey());
    EXPECT_TRUE(rig.sequencer->isDependentParameter(23));
    EXPECT_TRUE(rig.sequencer->isDependentParameter(201));
    EXPECT_FALSE(rig.sequencer->isDependentParameter(202));
}

TEST(StepSequencerV2Pattern, GridTableAndNoteOnGrid) {
    PatternRig rig;
    const float beats[15] = {0.0625f,   0.083333f, 0.125f, 0.166667f, 0.25f, 0.333333f, 0.375f, 0.5f,
                             0.666667f, 0.75f,     1.0f,   1.5f,      2.0f,  3.0f,      4.0f};
    // Positions 0 to 14 are lengths in beats. The sixteenth, at 1.0, is the note-on grid, which
    // reports a length of one beat.
    for (int i = 0; i < 15; ++i) {
        rig.sequencer->setParameter(4, static_cast<float>(i) / 15.0f);
        EXPECT_FLOAT_EQ(beats[i], rig.sequencer->getGridBeats()) << i;
        EXPECT_FALSE(rig.sequencer->isGridNoteOn());
    }
    rig.sequencer->setParameter(4, 1.0f);
    EXPECT_TRUE(rig.sequencer->isGridNoteOn());
    EXPECT_FLOAT_EQ(1.0f, rig.sequencer->getGridBeats());
}

TEST(StepSequencerV2Pattern, SmoothingRatesReachTheTargetOnceFound) {
    PatternRig rig;
    rig.sequencer->setParameter(14, 0.0f);
    EXPECT_NEAR(1000.0f, rig.sequencer->getSmoothingRate(0), 0.01f);
    rig.sequencer->setParameter(14, 1.0f);
    EXPECT_NEAR(0.05f, rig.sequencer->getSmoothingRate(0), 1e-5f);
    EXPECT_TRUE(rig.child->properties.empty()); // no target yet
    // Finding the target sends it both smoothing rates as they stand, so values set earlier are
    // not lost. Each goes out once, and later changes reach the target straight from setParameter.
    rig.sequencer->idle();
    EXPECT_EQ(rig.child, rig.sequencer->getControlTarget());
    ASSERT_EQ(1u, rig.child->sent("SC1s").size());
    EXPECT_NEAR(0.05f, rig.child->sent("SC1s")[0], 1e-5f);
    EXPECT_NEAR(1000.0f, rig.child->sent("SC2s")[0], 0.01f);
    rig.sequencer->setParameter(15, 1.0f);
    EXPECT_NEAR(0.05f, rig.child->sent("SC2s").back(), 1e-5f);
}

TEST(StepSequencerV2Pattern, StepEditsSelectCustomOutsideLoads) {
    PatternRig rig;
    // Presets lie 1/16 apart: 0 is Custom, 0.0625 is "A" and 0.125 is "B".
    rig.sequencer->setParameter(201, 0.0625f); // "A": no file, the value is kept
    // "prpr" opens a preset restore and "uprp" closes it. Between them a step edit leaves the
    // preset selection alone; otherwise restoring the step rows would turn the restored choice
    // into Custom.
    rig.sequencer->setProperty(fourCharCode("prpr"), nullptr, 0);
    rig.sequencer->setParameter(107, 0.9f); // "SeqVelo3" inside a preset restore
    EXPECT_FLOAT_EQ(0.0625f, rig.value(201));
    EXPECT_TRUE(rig.sequencer->setProperty(fourCharCode("uprp"), nullptr, 0));
    rig.sequencer->setParameter(107, 0.8f);
    EXPECT_FLOAT_EQ(0.0f, rig.value(201));
    // 127.9 * 0.8 is 102.32, cut to velocity 102. With the factor 127.9 an input of 1.0 gives 127
    // and stays in the MIDI range.
    EXPECT_EQ(static_cast<int>(127.9f * 0.8f), rig.sequencer->getStep(2).velocity);
}

TEST(StepSequencerV2Pattern, ResetGroupRestoresDefaultsAndSwitchesEveryStepOff) {
    PatternRig rig;
    for (int s = 0; s < 16; ++s)
        rig.sequencer->setParameter(105 + s, 0.1f);
    rig.sequencer->setParameter(41, 0.9f);
    // The group number is passed as eight raw bytes, so the variable has to be 64 bits wide to
    // match the size given. Group 6 holds the step velocities. Resetting it also switches all
    // sixteen steps off, although their On rows default to 1.
    const int64_t group = 6;
    rig.sequencer->setProperty(1002, &group, 8);
    for (int s = 0; s < 16; ++s) {
        EXPECT_FLOAT_EQ(0.5f, rig.value(105 + s)) << s;
        EXPECT_EQ(0, rig.sequencer->getStep(s).on) << s;
    }
    EXPECT_FLOAT_EQ(0.9f, rig.value(41)); // another group stays
}

TEST(StepSequencerV2Pattern, PatternLinesThroughTheFileHook) {
    ScopedMemoryQ6Files files;
    // Line 2 switches step 1 off; the line for the preset row (178: 201) is left out, as it would
    // load a pattern from inside the load; the row after it ("Save2Factory", 179: 202) is taken.
    files.add("/packs/Step Sequencer/sub/A.stsq", "Param 2: 0\nParam 178: 0.5\nParam 179: 1\nnoise\nParam 1: 1.0");
    PatternRig rig;
    rig.setFolder("/packs/", "sub");
    rig.sequencer->setParameter(201, 0.0625f);
    ASSERT_FALSE(files.opened().empty());
    EXPECT_EQ("r:/packs/Step Sequencer/sub/A.stsq", files.opened().back());
    EXPECT_EQ(0, rig.sequencer->getStep(0).on);
    EXPECT_FLOAT_EQ(0.0625f, rig.value(201)); // still "A": the load does not select Custom
    EXPECT_FLOAT_EQ(1.0f, rig.value(202));
    // One opened file also shows that setFolder read nothing while the preset was still Custom.
    EXPECT_EQ(1u, files.opened().size()); // loaded once
    EXPECT_FLOAT_EQ(1.0f, rig.value(24));

    rig.setFolder("/packs", "sub"); // the same file without the trailing separator
    EXPECT_EQ("r:/packs/Step Sequencer/sub/A.stsq", files.opened().back());
}

TEST(StepSequencerV2Pattern, SavedUserSlotRestoresEveryStepParameter) {
    ScopedMemoryQ6Files files;
    const zorv::test::ScopedWriteFolder writeFolder("/p");
    PatternRig rig;
    rig.setFolder("/p", "s");
    // Steps of 0.37 modulo 1 give neighbouring rows different values, so a row written or read one
    // place off shows up.
    for (int i = 23; i <= 200; ++i)
        rig.sequencer->setParameter(i, std::fmod(0.37f * static_cast<float>(i), 1.0f));
    std::vector<float> saved;
    for (int i = 23; i <= 200; ++i)
        saved.push_back(rig.value(i));
    const int32_t slot = 2;
    // Slot 2 is written as "User C" and then becomes the selected preset, entry 11 of the list.
    rig.sequencer->setProperty(1001, &slot, 4);
    EXPECT_TRUE(files.contains("/p/Step Sequencer/s/User C.stsq"));
    EXPECT_FLOAT_EQ(11 * 0.0625f, rig.value(201));
    // Clearing the rows also puts the preset back to Custom, so choosing entry 11 afterwards is a
    // real change and loads the file.
    for (int i = 23; i <= 200; ++i)
        rig.sequencer->setParameter(i, 0.0f);
    rig.sequencer->setParameter(201, 11 * 0.0625f);
    // The values have been through text, hence a small tolerance in place of equality.
    for (int i = 23; i <= 200; ++i)
        EXPECT_NEAR(saved[static_cast<size_t>(i - 23)], rig.value(i), 1e-6f) << i;
    const std::vector<uint8_t> bytes = files.bytes("/p/Step Sequencer/s/User C.stsq");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(std::string::npos, text.find("Param 178:")); // the preset row is not written
}

// A saved pattern goes only into the folder the user named for writing: with none nothing is
// written, a sub-folder that leaves it is refused, and the document's own folder is never written.
TEST(StepSequencerV2Pattern, PatternsAreWrittenOnlyIntoTheFolderNamedForWriting) {
    struct Case {
        const char* writeFolder; // null: none named
        const char* subfolder;
        const char* written; // null: nothing is written
    };
    const Case cases[] = {
        {nullptr, "s", nullptr},
        {"/w", "..", nullptr},
        {"/w", "../../etc", nullptr},
        {"/w", "s", "/w/Step Sequencer/s/User C.stsq"},
        {"/w", "", "/w/Step Sequencer/User C.stsq"},
    };
    for (const Case& c : cases) {
        ScopedMemoryQ6Files files;
        // The write folder is set by a static call and not through the rig, so it outlives the
        // rig. It is cleared again before the checks so that later cases and tests start without
        // one.
        Q6WriteFolder::set(c.writeFolder);
        PatternRig rig;
        rig.setFolder("/doc", c.subfolder);
        const int32_t slot = 2;
        rig.sequencer->setProperty(1001, &slot, 4);
        Q6WriteFolder::set(nullptr);
        int writes = 0;
        for (const std::string& opened : files.opened())
            writes += opened.rfind("w:", 0) == 0 ? 1 : 0;
        EXPECT_EQ(c.written != nullptr ? 1 : 0, writes) << c.subfolder;
        if (c.written != nullptr) {
            EXPECT_TRUE(files.contains(c.written)) << c.written;
        }
        EXPECT_FALSE(files.contains("/doc/Step Sequencer/s/User C.stsq"));
    }
}

TEST(StepSequencerV2Pattern, SelectionWhileProcessingLoadsAtIdle) {
    ScopedMemoryQ6Files files;
    files.add("/q/Step Sequencer/x/B.stsq", "Param 2: 0\n");
    PatternRig rig;
    rig.setFolder("/q", "x");
    // Rendering once tells the sequencer that it is being processed. From here on a selection must
    // not open files, as the call may come from the audio thread.
    rig.render(*rig.sequencer, 64, 64);
    const size_t opened = files.opened().size();
    rig.sequencer->setParameter(201, 2 * 0.0625f); // automation on the processing thread
    EXPECT_EQ(opened, files.opened().size());
    EXPECT_EQ(1, rig.sequencer->getStep(0).on);
    rig.sequencer->idle();
    EXPECT_EQ(0, rig.sequencer->getStep(0).on);
}

TEST(StepSequencerV2Pattern, OverlongTextsAreRefused) {
    PatternRig rig;
    const std::string longFolder(1100, 'f');
    rig.sequencer->setProperty(1000, longFolder.c_str(), static_cast<int64_t>(longFolder.size() + 1));
    EXPECT_STREQ("", rig.sequencer->getFolder());
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    // The size given ends the text: three bytes without a zero are taken as "abc", and the "d"
    // behind them is not read.
    rig.sequencer->setProperty(1000, unterminated, 3);
    EXPECT_STREQ("abc", rig.sequencer->getFolder());
    int64_t size = 0;
    const void* step = rig.sequencer->getProperty(1101, size);
    ASSERT_NE(nullptr, step);
    EXPECT_EQ(4, size);
    // Property 1101 hands out the current step as a 32-bit number, -1 while the sequence has not
    // started.
    EXPECT_EQ(-1, *static_cast<const int32_t*>(step));
}

} // namespace ZORV_TEST_FILE

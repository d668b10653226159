#include "dsp/parts/midi/Arp.h"

#include "tests/dsp/parts/midi/NoteRecordingHandler.h"
#include "tests/support/TestFileNamespace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::Midi::Arp;
using zorv::test::NoteRecordingHandler;

// An arpeggiator with its clock on and a recording handler whose times are absolute.
struct ClockRig {
    ClockRig() {
        arp.enabled = true;
        arp.startOnBeat = false;
        arp.setStepLength(2000);
        arp.gate = 0.5f;
    }
    // Runs `frames` in blocks of `block`, as an owner's block start would.
    void run(int frames, int block) {
        for (int done = 0; done < frames; done += block) {
            handler.blockStart = done + start;
            arp.process(std::min(block, frames - done));
        }
        start += frames;
    }
    NoteRecordingHandler handler;
    Arp arp{&handler};
    int64_t start = 0;
};

std::vector<int> heldNotes(const Arp& arp) {
    std::vector<int> out;
    for (int i = 0; i < arp.getNoteCount(); ++i)
        out.push_back(arp.getNote(i).note);
    return out;
}

TEST(ArpKeys, SixtyFifthKeyIgnoredAndRepressedKeyMovesToTheEnd) {
    NoteRecordingHandler handler;
    Arp arp(&handler);
    for (int n = 0; n < 65; ++n)
        arp.noteOn(n, 100, 0);
    EXPECT_EQ(64, arp.getNoteCount());
    EXPECT_EQ(63, arp.getNote(63).note);

    Arp second(&handler);
    for (int n : {60, 64, 67})
        second.noteOn(n, 100, 0);
    second.noteOn(60, 90, 0);
    EXPECT_EQ((std::vector<int>{64, 67, 60}), heldNotes(second));
    EXPECT_EQ(2, second.getLowestIndex());
    EXPECT_EQ(1, second.getHighestIndex());
}

TEST(ArpKeys, HoldLatchesReplacesAndCaptureWindowDrops) {
    ClockRig rig;
    rig.arp.setHold(true);
    for (int n : {60, 64})
        rig.arp.noteOn(n, 100, 0);
    for (int n : {60, 64})
        rig.arp.noteOff(n);
    EXPECT_EQ((std::vector<int>{60, 64}), heldNotes(rig.arp)); // latched: the arpeggio goes on
    rig.run(4000, 512);
    EXPECT_GE(rig.handler.noteOns().size(), 2u);

    // A key more than 20 ms (882 samples) after the latched chord replaces it, as the synth does.
    rig.arp.releaseOlderThan(882, true);
    rig.arp.captureWindow = 2 * 882;
    rig.arp.noteOn(67, 100, 0);
    EXPECT_EQ((std::vector<int>{67}), heldNotes(rig.arp));
    // Released within the capture window: removed, not latched.
    rig.arp.noteOn(69, 100, 0);
    rig.arp.noteOff(69);
    EXPECT_EQ((std::vector<int>{67}), heldNotes(rig.arp));
    rig.run(2000, 512); // the window closes
    rig.arp.noteOff(67);
    EXPECT_EQ((std::vector<int>{67}), heldNotes(rig.arp));
}

TEST(ArpKeys, HoldOffWithOnlyReleasedKeysEndsTheNoteAtTheNextBlock) {
    ClockRig rig;
    rig.arp.setHold(true);
    rig.arp.noteOn(60, 100, 0);
    rig.arp.noteOff(60);
    rig.run(512, 512);
    ASSERT_NE(-1, rig.arp.getSoundingNote());
    rig.arp.setHold(false);
    EXPECT_EQ(0, rig.arp.getNoteCount());
    EXPECT_EQ(0, rig.arp.getClock());
    const size_t before = rig.handler.notes.size();
    rig.run(512, 512);
    ASSERT_EQ(before + 1, rig.handler.notes.size());
    EXPECT_FALSE(rig.handler.notes.back().on);
    EXPECT_EQ(512, rig.handler.notes.back().time); // the start of that block
    EXPECT_EQ(-1, rig.arp.getSoundingNote());
}

TEST(ArpClock, GateAndSwingSetNoteAndStepLengths) {
    for (float swing : {0.0f, 0.25f}) {
        ClockRig rig;
        rig.arp.swing = swing;
        rig.arp.noteOn(60, 100, 0);
        rig.run(12000, 512);
        std::vector<int64_t> ons, offs;
        for (const auto& n : rig.handler.notes)
            (n.on ? ons : offs).push_back(n.time);
        ASSERT_GE(ons.size(), 4u);
        for (size_t i = 1; i < 4; ++i) {
            // The step counter after step k decides the next length: steps alternate (1 + s), (1 - s).
            const auto factor = [swing](size_t k) { return k % 2 == 1 ? 1.0f + swing : 1.0f - swing; };
            EXPECT_EQ(static_cast<int64_t>(2000.0f * factor(i)), ons[i] - ons[i - 1]) << swing << " " << i;
            EXPECT_EQ(static_cast<int64_t>(2000.0f * factor(i + 1) * 0.5f), offs[i] - ons[i]) << swing << " " << i;
        }
    }
}

TEST(ArpClock, NoteTimesDoNotDependOnTheBlockSize) {
    std::vector<std::vector<NoteRecordingHandler::Note>> runs;
    for (int block : {64, 512, 4096}) {
        ClockRig rig;
        rig.arp.setStepLength(300); // several steps inside one block
        rig.arp.gate = 0.3f;
        rig.arp.mode = Arp::kUp;
        rig.handler.blockStart = 0;
        rig.arp.noteOn(60, 100, 0);
        rig.arp.noteOn(64, 100, 0);
        rig.run(8192, block);
        // A key inside a block: the clock runs on from where it is.
        rig.handler.blockStart = rig.start;
        rig.arp.noteOn(67, 100, 100);
        rig.run(8192, block);
        runs.push_back(rig.handler.notes);
    }
    for (size_t r = 1; r < runs.size(); ++r) {
        ASSERT_EQ(runs[0].size(), runs[r].size());
        for (size_t i = 0; i < runs[0].size(); ++i) {
            EXPECT_EQ(runs[0][i].time, runs[r][i].time) << r << " " << i;
            EXPECT_EQ(runs[0][i].note, runs[r][i].note) << r << " " << i;
            EXPECT_EQ(runs[0][i].on, runs[r][i].on) << r << " " << i;
        }
    }
    EXPECT_GT(runs[0].size(), 80u);
}

TEST(ArpClock, TinyOrDamagedStepsStillMoveTheClockOn) {
    ClockRig rig;
    rig.arp.setStepLength(0);
    EXPECT_EQ(Arp::kMinStepLength, rig.arp.getStepLength());
    rig.arp.swing = 1.0f; // every other step would last nothing
    rig.arp.noteOn(60, 100, 0);
    rig.run(4096, 4096);
    for (size_t i = 1; i < rig.handler.notes.size(); ++i)
        EXPECT_GE(rig.handler.notes[i].time, rig.handler.notes[i - 1].time);
    EXPECT_LT(rig.handler.notes.size(), 2u * 4096u);
}

} // namespace ZORV_TEST_FILE

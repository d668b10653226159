/*
 * Feeds raw MIDI bytes to a Q6Patch and checks the records that reach its parts. EventRig builds
 * the patch with the managers it points to, add() appends RecordingPart modules, and send() hands
 * a message to processEvent(), which passes translated records on to the parts. The tests then
 * compare what each part stored. Edits become visible through slot() only once the patch has
 * installed the new array, so tests that reach into the installed array send an event first.
 */
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6StreamManager.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

#include "tests/support/TestFileNamespace.h"
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

class RecordingPart : public xrDSP {
public:
    explicit RecordingPart(xrDSP_Parent* owner) : xrDSP(owner, nullptr) {}
    bool processEvent(const void* event) override {
        MidiEventRecord r;
        // The event is an untyped pointer read as one whole MidiEventRecord; the copy outlives the
        // call.
        std::memcpy(&r, event, sizeof r);
        records.push_back(r);
        return true;
    }
    std::vector<MidiEventRecord> records;
};

// The patch takes pointers to stream, voices and streams, so it is declared last: built after them
// and destroyed before them.
struct EventRig {
    EventRig() : voices(64, 16), patch(nullptr, &stream, nullptr, &voices, &streams) {
        stream.sampleRate = 44100.0f;
        stream.blockSize = 64;
    }
    // Appends a part of `category` that takes notes.
    RecordingPart* add(int category) {
        auto* slot = new Q6PartSlot();
        slot->init();
        slot->fade = 0.0f;
        slot->state = 0;
        slot->category = category;
        slot->receivesNotes = true;
        auto* part = new RecordingPart(&patch);
        slot->module = part;
        slot->buildParameterRows();
        // Nothing here deletes the slot or its module. The returned pointer is only for reading
        // records and is good while the part stays in the patch.
        EXPECT_TRUE(patch.insertSlot(patch.getPartCount(), slot, nullptr));
        return part;
    }
    // Null until an array has been installed. The index is not checked, so callers stay within the
    // parts they added.
    Q6PartSlot* slot(int index) {
        return patch.getInstalledParts() != nullptr ? (*patch.getInstalledParts())[index].slot : nullptr;
    }
    bool send(uint8_t status, uint8_t d1, uint8_t d2) {
        const uint8_t bytes[3] = {status, d1, d2};
        return patch.processEvent(bytes);
    }
    xrStreamInfo stream{};
    Q6VoiceManager voices;
    Q6StreamManager streams;
    Q6Patch patch;
};

TEST(Q6PatchEvents, ChannelFilterNotesAndKeyZone) {
    EventRig rig;
    RecordingPart* part = rig.add(kQ6CategoryInstrument);
    rig.patch.setParameter(20, 2.0f / 16.0f); // MIDI channel 2
    EXPECT_FALSE(rig.send(0x90, 60, 100));
    EXPECT_TRUE(rig.send(0xF8, 0, 0));
    // Bytes below 0x80 carry a channel nibble too: refused off the channel, ignored on it.
    EXPECT_FALSE(rig.send(0x05, 60, 100));
    EXPECT_TRUE(rig.send(0x01, 60, 100));
    EXPECT_TRUE(rig.send(0x91, 60, 100));
    EXPECT_TRUE(rig.send(0x91, 60, 0)); // velocity 0 ends the note
    ASSERT_EQ(2u, part->records.size());
    EXPECT_EQ(0x10, part->records[0].status);
    EXPECT_FLOAT_EQ(1.0f, part->records[0].gain);
    EXPECT_EQ(0x20, part->records[1].status);
    EXPECT_EQ(60, part->records[1].data1);

    // Row 30 is the upper key and row 28 the lower, so the zone is 60 to 72 and key 59 is the
    // first one outside it.
    rig.patch.setParameter(30, 72.0f / 127.0f);
    rig.patch.setParameter(28, 60.0f / 127.0f);
    part->records.clear();
    rig.send(0x91, 59, 100);
    rig.send(0x91, 60, 100);
    ASSERT_EQ(1u, part->records.size());
    EXPECT_EQ(60, part->records[0].data1);
    EXPECT_FLOAT_EQ(1.0f, part->records[0].gain);

    // After the 0x70 prefix comes a normal message, then its sample offset in two 7-bit halves,
    // high half first: 1 * 128 + 3 = 131.
    const uint8_t prefixed[6] = {0x70, 0x91, 64, 100, 1, 3};
    EXPECT_TRUE(rig.patch.processEvent(prefixed));
    EXPECT_EQ(131, part->records.back().sampleOffset);
    // Property 130 counts accepted events: four of the first six, the two notes around the zone
    // edge (59 counts although no part got it) and the prefixed one make 7.
    int64_t size = 0;
    EXPECT_EQ(7, *static_cast<const int32_t*>(rig.patch.getProperty(130, size))); // the refused ones are not counted
}

// The patch scales the wheel by 8192 below its centre and by 8064 above it: +1 is reached at 16256
// and held to the top. Its record and its own value carry that amount.
TEST(Q6PatchEvents, PitchBendValues) {
    EventRig rig;
    RecordingPart* part = rig.add(kQ6CategoryInstrument);
    const std::pair<int, float> cases[] = {{16383, 1.0f},  {16256, 1.0f},  {16255, 8063.0f / 8064.0f},
                                           {8192, 0.0f},   {0, -1.0f},     {12224, 0.5f},
                                           {4096, -0.5f},  {8193, 1.0f / 8064.0f}};
    for (const auto& [w, bend] : cases) {
        // The low seven bits go first. 12224 gives (12224 - 8192) / 8064 = 0.5, and 4096 gives
        // -4096 / 8192 = -0.5.
        rig.send(0xE0, static_cast<uint8_t>(w & 0x7F), static_cast<uint8_t>(w >> 7));
        EXPECT_FLOAT_EQ(bend, rig.patch.getPitchBend()) << w;
        EXPECT_EQ(0x30, part->records.back().status);
        EXPECT_FLOAT_EQ(bend, part->records.back().bendAmount()) << w;
        EXPECT_EQ(2, part->records.back().data1);
    }
    // The wheel never leaves -1..1 and never runs backwards.
    float previous = -2.0f;
    // Starting from -2 lets the first position pass; the table above pins position 0 to exactly
    // -1, so rising order also keeps the rest from falling below it.
    for (int w = 0; w < 16384; ++w) {
        rig.send(0xE0, static_cast<uint8_t>(w & 0x7F), static_cast<uint8_t>(w >> 7));
        const float bend = part->records.back().bendAmount();
        ASSERT_GE(bend, previous) << w;
        ASSERT_LE(bend, 1.0f) << w;
        previous = bend;
    }
}

TEST(Q6PatchEvents, MpeLowerZoneSendsPerNoteRecords) {
    EventRig rig;
    RecordingPart* part = rig.add(kQ6CategoryInstrument);
    rig.patch.setMpeZone(false, 7);
    EXPECT_TRUE(rig.patch.isMpeManagerChannel(0));
    EXPECT_TRUE(rig.patch.isMpeMemberChannel(7));
    EXPECT_FALSE(rig.patch.isMpeChannel(8));
    rig.send(0xD3, 64, 0); // no note on channel 3 yet: dropped
    EXPECT_TRUE(part->records.empty());
    rig.send(0x93, 62, 100);
    rig.send(0xD3, 64, 0);
    ASSERT_EQ(2u, part->records.size());
    // This reference points into the vector and may dangle after the next push_back, so it is used
    // only before the next send(). The pressure value sits as raw float bits in the transposition
    // field.
    const MidiEventRecord& expression = part->records.back();
    EXPECT_EQ(0xF0, expression.status);
    EXPECT_EQ(0, expression.data1);
    EXPECT_EQ(62, expression.data2);
    float value = 0.0f;
    std::memcpy(&value, &expression.transposition, 4);
    EXPECT_FLOAT_EQ(64.0f / 127.0f, value);
    rig.send(0xB3, 74, 127);
    EXPECT_EQ(1, part->records.back().data1);
    rig.send(0xE3, 0, 0x60); // 12288
    // A bend on a member channel becomes a per-note record, 0xC0; on the manager channel, below,
    // it is the same 0x30 record as without MPE.
    EXPECT_EQ(0xC0, part->records.back().status);
    EXPECT_EQ(48, part->records.back().noteBendUp);
    rig.send(0xD0, 64, 0);
    EXPECT_EQ(0x50, part->records.back().status);
    rig.send(0xE0, 0, 0x40);
    EXPECT_EQ(0x30, part->records.back().status);
}

TEST(Q6PatchEvents, RoutingThroughTheTree) {
    EventRig rig;
    RecordingPart* midi = rig.add(kQ6CategoryMidiPart);
    RecordingPart* child = rig.add(kQ6CategoryInstrument);
    RecordingPart* group = rig.add(kQ6CategoryPatch);
    RecordingPart* inner1 = rig.add(kQ6CategoryInstrument);
    RecordingPart* inner2 = rig.add(kQ6CategoryInstrument);
    RecordingPart* faded = rig.add(kQ6CategoryInstrument);
    // The list is flat: part 1 becomes the child of part 0, and parts 3 and 4 become members of
    // the group at index 2. Part 5 stays at the top level.
    rig.patch.setPartChildCount(0, 1);
    rig.patch.setPartChildCount(2, 2);
    rig.send(0xF8, 0, 0); // installs the array
    rig.slot(0)->mute = true;
    rig.slot(5)->state = 2;
    rig.send(0x90, 60, 100);
    EXPECT_TRUE(midi->records.empty());
    ASSERT_EQ(1u, child->records.size()); // the muted MIDI part passed it on
    EXPECT_EQ(1u, group->records.size());
    EXPECT_TRUE(inner1->records.empty()); // the group's members are not walked
    EXPECT_TRUE(inner2->records.empty());
    EXPECT_TRUE(faded->records.empty()); // a faded part waits for its reset
}

TEST(Q6PatchEvents, BadChildCountsDoNotStallTheWalk) {
    EventRig rig;
    RecordingPart* first = rig.add(kQ6CategoryInstrument);
    RecordingPart* second = rig.add(kQ6CategoryInstrument);
    rig.send(0xF8, 0, 0); // installs the array
    // Counts a damaged document could leave behind (setPartChildCount would clamp them).
    const_cast<Q6PartArray*>(rig.patch.getInstalledParts())->operator[](0).childCount = -1;
    // A walk stepping by 1 + childCount would stay on index 0 forever with -1, and jump from index
    // 1 to 42 with 40. Each part must still get the note exactly once.
    const_cast<Q6PartArray*>(rig.patch.getInstalledParts())->operator[](1).childCount = 40;
    rig.send(0x90, 60, 100);
    EXPECT_EQ(1u, first->records.size());
    EXPECT_EQ(1u, second->records.size());
}

} // namespace ZORV_TEST_FILE

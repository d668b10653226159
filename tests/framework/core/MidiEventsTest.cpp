/*
 * Follows MIDI events through their whole path: building records and blocks, turning bytes into
 * handler calls, merging several sources by time, and holding events in a time-ordered ring.
 * RecordingProcessor turns handler calls into text for comparison. In the source and scheduler
 * tests the note number serves as the identity of an event, so expected orders read as lists of
 * notes. Blocks and sources hold pointers to records, so the records have to outlive them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/MidiEventRecords.h"
#include "framework/core/MidiEventsProcessor.h"
#include "framework/core/MidiEventsScheduler.h"
#include "framework/core/MidiEventsSource.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;

namespace {

// Records every handler call as text; float arguments are kept separately for exact checks.
struct RecordingProcessor : MidiEventsProcessor {
    std::vector<std::string> calls;
    std::vector<float> floats;

    // Negative values of b and c mean "no such argument" and are left out of the text.
    void add(const std::string& name, int a, int b = -1, int c = -1) {
        std::string s = name + " " + std::to_string(a);
        if (b >= 0)
            s += " " + std::to_string(b);
        if (c >= 0)
            s += " " + std::to_string(c);
        calls.push_back(s);
    }
    void noteOn(int32_t ch, int32_t n, int32_t v) noexcept override { add("noteOn", ch, n, v); }
    void noteOff(int32_t ch, int32_t n, int32_t v) noexcept override { add("noteOff", ch, n, v); }
    void allNotesOff(int32_t ch) noexcept override { add("allNotesOff", ch); }
    void programChange(int32_t ch, int32_t p) noexcept override { add("program", ch, p); }
    // Handlers with a float argument write only the channel to the text. The value goes to floats,
    // whose indices therefore count the float handlers alone, not every call.
    void modWheel(int32_t ch, float v) noexcept override { add("modWheel", ch); floats.push_back(v); }
    void sustain(int32_t ch, bool on) noexcept override { add("sustain", ch, on ? 1 : 0); }
    void volume(int32_t ch, float v) noexcept override { add("volume", ch); floats.push_back(v); }
    void pan(int32_t ch, float v) noexcept override { add("pan", ch); floats.push_back(v); }
    void pitchBend(int32_t ch, float v) noexcept override { add("pitchBend", ch); floats.push_back(v); }
    void polyPressure(int32_t ch, int32_t n, int32_t v) noexcept override { add("polyPressure", ch, n, v); }
    void channelPressure(int32_t ch, int32_t v) noexcept override { add("channelPressure", ch, v); }
};

} // namespace

TEST(MidiEventRecords, RecordAndBlockLayout) {
    // The low nibble of 0x93 is the zero-based channel 3; the last two arguments are the fourth
    // MIDI byte and the time in frames.
    const VstMidiEvent e = makeVstMidiEvent(0x93, 60, 100, 7, 42);
    EXPECT_EQ(e.type, kVstMidiType);
    EXPECT_EQ(e.byteSize, 32);
    EXPECT_EQ(e.deltaFrames, 42);
    EXPECT_EQ(e.flags, kVstMidiEventIsRealtime);
    EXPECT_EQ(e.noteLength, 0);
    EXPECT_EQ(e.noteOffset, 0);
    EXPECT_EQ(midiByte(e, 0), 0x93);
    EXPECT_EQ(midiByte(e, 1), 60);
    EXPECT_EQ(midiByte(e, 2), 100);
    EXPECT_EQ(midiByte(e, 3), 7);
    EXPECT_EQ(e.detune, 0);
    EXPECT_EQ(e.noteOffVelocity, 0);
    EXPECT_EQ(e.reserved1, 0);
    EXPECT_EQ(e.reserved2, 0);

    const uint8_t bytes[4] = {0xB0, 64, 127, 0};
    // The overload that takes raw bytes has no time argument and places the event at frame 0.
    EXPECT_EQ(makeVstMidiEvent(bytes).deltaFrames, 0);

    // A block for n events has room for n pointers beyond the header's own two and starts empty.
    static_assert(sizeof(VstEvents) == 32, "64-bit VST event block header");
    VstEvents* block = allocateVstEvents(8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->numEvents, 0);
    // The block stores pointers only, so these records stay owned by the test and must live until
    // the block is no longer read.
    VstMidiEvent records[8];
    VstEvent** slots = vstEventSlots(block);
    // The slots start at the header's own two-entry array and continue past it, so entries from
    // index 2 on are reached through this pointer.
    EXPECT_EQ(static_cast<void*>(slots), static_cast<void*>(block->events));
    for (int i = 0; i < 8; ++i) {
        records[i] = makeVstMidiEvent(0x90, static_cast<uint8_t>(i), 1, 0, i);
        slots[i] = reinterpret_cast<VstEvent*>(&records[i]);
    }
    block->numEvents = 8;
    // Reading the time through the generic event type works because both record types begin with
    // the same fields.
    EXPECT_EQ(slots[7]->deltaFrames, 7);
    freeVstEvents(block);
    freeVstEvents(nullptr);
}

TEST(MidiEventsProcessor, DispatchesChannelMessages) {
    struct Case {
        uint8_t b0, b1, b2;
        const char* expected; // "" = ignored
    };
    // Data bytes lose their top bit: 0xBC becomes 60 and 0xE4 becomes 100. Sustain switches
    // between 63 (off) and 64 (on). Both controller 120 and controller 123 end in allNotesOff.
    const Case cases[] = {
        {0x90, 60, 100, "noteOn 0 60 100"},
        {0x9F, 0xBC, 0xE4, "noteOn 15 60 100"},   // channel from the low nibble, data masked
        {0x93, 60, 0, "noteOff 3 60 0"},           // note-on with velocity 0 is a note-off
        {0x81, 61, 64, "noteOff 1 61 64"},
        {0xA2, 40, 90, "polyPressure 2 40 90"},
        {0xC4, 12, 0, "program 4 12"},
        {0xD5, 77, 0, "channelPressure 5 77"},
        {0xB0, 64, 64, "sustain 0 1"},
        {0xB0, 64, 63, "sustain 0 0"},
        {0xB6, 120, 0, "allNotesOff 6"},
        {0xB6, 123, 0, "allNotesOff 6"},
        {0xB0, 74, 10, ""},                        // other controllers are ignored by the base
        {0xF8, 0, 0, ""},                          // clock
        {0xFE, 0, 0, ""},                          // active sensing
        {0xF0, 0x7E, 0, ""},                       // system exclusive start
        {0x40, 60, 100, ""},                       // data byte as status (running status)
    };
    for (const auto& c : cases) {
        // A fresh recorder per case keeps the check for exactly one call independent of the
        // earlier cases.
        RecordingProcessor p;
        const uint8_t bytes[3] = {c.b0, c.b1, c.b2};
        p.processMidiEvent(bytes);
        SCOPED_TRACE(testing::Message() << std::hex << int(c.b0) << " " << int(c.b1) << " " << int(c.b2));
        if (*c.expected == 0) {
            EXPECT_TRUE(p.calls.empty());
        } else {
            ASSERT_EQ(p.calls.size(), 1u);
            EXPECT_EQ(p.calls[0], c.expected);
        }
    }
}

TEST(MidiEventsProcessor, ControllerAndPitchBendValues) {
    RecordingProcessor p;
    // Sends through a VST record instead of raw bytes, so this test also covers that entry point.
    const auto send = [&](uint8_t b0, uint8_t b1, uint8_t b2) {
        p.processVstMidiEvent(makeVstMidiEvent(b0, b1, b2, 0));
    };
    send(0xB2, 1, 127);
    send(0xB2, 7, 0);
    send(0xB2, 10, 64);
    // The first data byte holds the low seven bits: 0x00 and 0x40 give 64 x 128 = 8192. Values up
    // to the centre are divided by 16384, which makes the centre exactly 0.5; values above it are
    // divided by 16383, so that the top, 16383, reaches exactly 1.
    send(0xE1, 0x00, 0x40); // centre
    send(0xE1, 0x7F, 0x7F); // top
    send(0xE1, 0x01, 0x40); // one above the centre
    send(0xE1, 0x00, 0x00); // bottom
    send(0xE1, 0x7F, 0x3F); // one below the centre
    // This has to stop the test on a mismatch, since the checks below index floats up to 7.
    ASSERT_EQ(p.calls, (std::vector<std::string>{"modWheel 2", "volume 2", "pan 2", "pitchBend 1",
                                                 "pitchBend 1", "pitchBend 1", "pitchBend 1",
                                                 "pitchBend 1"}));
    EXPECT_EQ(p.floats[0], 1.0f);
    EXPECT_EQ(p.floats[1], 0.0f);
    EXPECT_EQ(p.floats[2], 64.0f / 127.0f);
    EXPECT_EQ(p.floats[3], 0.5f);
    EXPECT_EQ(p.floats[4], 1.0f);
    EXPECT_EQ(p.floats[5], 8193.0f / 16383.0f);
    EXPECT_EQ(p.floats[6], 0.0f);
    EXPECT_EQ(p.floats[7], 8191.0f / 16384.0f);
}

namespace {
// Owns records together with the pointer array a source expects. A copy would be wrong to use
// alone: its pointers would still refer to the records of the original.
struct EventList {
    std::vector<VstMidiEvent> records;
    std::vector<VstEvent*> pointers;
    explicit EventList(std::vector<std::pair<int, int>> noteAndTime) {
        for (auto [note, time] : noteAndTime)
            records.push_back(makeVstMidiEvent(0x90, static_cast<uint8_t>(note), 100, 0, time));
        // Pointers are taken only after the last record is added, because a growing vector moves
        // its elements.
        for (auto& r : records)
            pointers.push_back(reinterpret_cast<VstEvent*>(&r));
    }
};

// Reads until the source returns null, which leaves its cursor at the end; a second read needs
// rewind() first.
std::vector<int> drainNotes(IMidiEventsSource& source) {
    std::vector<int> notes;
    while (VstEvent* e = source.nextEvent())
        notes.push_back(midiByte(*reinterpret_cast<VstMidiEvent*>(e), 1));
    return notes;
}
} // namespace

TEST(MidiEventsAggregator, MergesSourcesInTimeOrderLaterSourceFirstOnTies) {
    EventList host({{1, 0}, {2, 10}, {3, 20}});
    EventList internal({{11, 10}, {12, 15}});
    EventList hostOut({{21, 0}, {22, 20}});

    MidiEventsAggregator aggregator(3);
    aggregator.getSource(0).setEvents(host.pointers.data(), 3);
    aggregator.getSource(1).setEvents(internal.pointers.data(), 2);
    aggregator.getSource(2).setEvents(hostOut.pointers.data(), 2);
    EXPECT_EQ(aggregator.getNumEvents(), 7);

    // At time 0 note 21 from source 2 precedes note 1 from source 0. At 10, note 11 from source 1
    // precedes note 2. Note 12 is alone at 15, and at 20 note 22 precedes note 3.
    EXPECT_EQ(drainNotes(aggregator), (std::vector<int>{21, 1, 11, 2, 12, 22, 3}));
    EXPECT_EQ(aggregator.nextEvent(), nullptr);

    aggregator.rewind();
    EXPECT_EQ(drainNotes(aggregator).size(), 7u);

    // A source cleared after its block (count 0) and an empty aggregator give nothing.
    aggregator.getSource(0).setEvents(nullptr, 0);
    // The other two sources were read to their ends, so they deliver again only after this.
    aggregator.rewind();
    EXPECT_EQ(drainNotes(aggregator), (std::vector<int>{21, 11, 12, 22}));
    MidiEventsAggregator empty;
    EXPECT_EQ(empty.nextEvent(), nullptr);
    // The return value is the index of the new source; having no events yet, it adds nothing to
    // the merge.
    EXPECT_EQ(empty.addSource(), 0);
    EXPECT_EQ(empty.nextEvent(), nullptr);
}

TEST(MidiEventsSource, CursorStopsAtTheEndAndTakesBlocks) {
    EventList list({{5, 0}, {6, 3}});
    VstEvents* block = allocateVstEvents(2);
    vstEventSlots(block)[0] = list.pointers[0];
    vstEventSlots(block)[1] = list.pointers[1];
    block->numEvents = 2;

    MidiEventsSource source;
    // The source reads the block without taking it over, so the test frees it, after the last
    // read.
    source.setEvents(block);
    EXPECT_EQ(source.getNumEvents(), 2);
    EXPECT_EQ(drainNotes(source), (std::vector<int>{5, 6}));
    EXPECT_EQ(source.nextEvent(), nullptr); // past the end stays at the end
    source.rewind();
    EXPECT_EQ(drainNotes(source), (std::vector<int>{5, 6}));
    freeVstEvents(block);

    // An owned array goes with the source (the sanitizer build checks the release).
    auto* owned = new VstEvent*[1]{list.pointers[1]};
    // Passing true hands the array to the source. The move passes that ownership on and leaves the
    // old source with no events, so the array is released once.
    MidiEventsSource owning(owned, 1, true);
    MidiEventsSource moved(std::move(owning));
    EXPECT_EQ(drainNotes(moved), (std::vector<int>{6}));
    EXPECT_EQ(owning.getNumEvents(), 0);
}

namespace {
// Lists note and time by index without popping, so a test can look at the queue and go on using
// it.
std::vector<std::pair<int, int>> held(const MidiEventsScheduler& s) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < s.getNumEvents(); ++i)
        out.emplace_back(midiByte(*s.getEvent(i), 1), s.getEvent(i)->deltaFrames);
    return out;
}
} // namespace

TEST(MidiEventsScheduler, KeepsTimeOrderAndInsertionOrderOnTies) {
    MidiEventsScheduler s(64);
    EXPECT_FALSE(s.hasEvents());
    EXPECT_EQ(s.peek(), nullptr);
    s.pop(); // no effect when empty
    EXPECT_TRUE(s.schedule(0x90, 1, 100, 0, 10));
    EXPECT_TRUE(s.schedule(0x90, 2, 100, 0, 5));
    // addEvent follows the same ordering rule as schedule: note 3 lands behind note 2, which was
    // added earlier for the same time 5.
    EXPECT_TRUE(s.addEvent(0x90, 3, 100, 0, 5));
    EXPECT_TRUE(s.schedule(0x90, 4, 100, 0, 10));
    EXPECT_TRUE(s.schedule(0x90, 5, 100, 0, 0));
    EXPECT_EQ(held(s), (std::vector<std::pair<int, int>>{{5, 0}, {2, 5}, {3, 5}, {1, 10}, {4, 10}}));

    const VstMidiEvent* first = s.peek();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, kVstMidiType);
    EXPECT_EQ(first->flags, kVstMidiEventIsRealtime);
    s.pop();
    // Note 5 has just been popped. The remaining times 5, 5, 10 and 10 become 0, 0, 3 and 3, and
    // ties keep their order.
    s.advance(7); // earlier events stop at 0
    EXPECT_EQ(held(s), (std::vector<std::pair<int, int>>{{2, 0}, {3, 0}, {1, 3}, {4, 3}}));
}

TEST(MidiEventsScheduler, FullRingRefusesAndOrderSurvivesWrapAround) {
    MidiEventsScheduler s(64);
    EXPECT_EQ(s.getCapacity(), 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(s.schedule(0x90, static_cast<uint8_t>(i), 1, 0, 100 - i));
    // A full ring refuses even an event that would be first in time; nothing is pushed out to make
    // room.
    EXPECT_FALSE(s.schedule(0x90, 99, 1, 0, 0));
    EXPECT_EQ(s.getNumEvents(), 64);
    EXPECT_EQ(midiByte(*s.peek(), 1), 63); // time 37, the earliest
    // Index 63 is the latest event: note 0, which was inserted first with time 100.
    EXPECT_EQ(s.getEvent(63)->deltaFrames, 100);

    // Move the head around the ring many times while inserting out of order.
    MidiEventsScheduler small(5); // rounded up to 8
    EXPECT_EQ(small.getCapacity(), 8);
    // Each round inserts 30, 10, 20 and pops all three, so 150 events pass through 8 slots and the
    // ordering has to hold across the end of the array. The fatal assertions stop at the first bad
    // round, before its leftovers disturb the next.
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(small.schedule(0x90, 1, 1, 0, 30));
        ASSERT_TRUE(small.schedule(0x90, 2, 1, 0, 10));
        ASSERT_TRUE(small.schedule(0x90, 3, 1, 0, 20));
        ASSERT_EQ(held(small), (std::vector<std::pair<int, int>>{{2, 10}, {3, 20}, {1, 30}}));
        small.pop();
        small.pop();
        small.pop();
        ASSERT_FALSE(small.hasEvents());
    }
}

} // namespace ZORV_TEST_FILE

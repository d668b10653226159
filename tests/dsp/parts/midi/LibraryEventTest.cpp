// The shared event decoder: the patch's kinds and the MIDI kinds come out as the same events.
#include "dsp/parts/midi/LibraryEvent.h"

#include "tests/support/TestFileNamespace.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

LibraryEvent decodeBytes(uint8_t status, uint8_t data1, uint8_t data2) {
    // The common 20 bytes, as the patch hands them on.
    std::vector<uint8_t> bytes(MidiEventRecord::kCommonSize, 0);
    bytes[0] = status;
    bytes[1] = data1;
    bytes[2] = data2;
    return LibraryEvent::decode(bytes.data());
}

} // namespace

TEST(LibraryEventDecode, LibraryAndMidiKindsAreTheSameEvents) {
    struct Case {
        uint8_t status, data1, data2;
        LibraryEvent::Kind kind;
        bool midiForm;
        bool hardStop;
    };
    const Case cases[] = {
        {0x10, 60, 100, LibraryEvent::NoteOn, false, false},
        {0x13, 60, 100, LibraryEvent::NoteOn, false, false}, // a channel in the low nibble
        {0x90, 60, 100, LibraryEvent::NoteOn, true, false},
        {0x10, 60, 0, LibraryEvent::NoteOff, false, false}, // velocity 0 is a note-off
        {0x90, 60, 0, LibraryEvent::NoteOff, true, false},
        {0x20, 60, 64, LibraryEvent::NoteOff, false, false},
        {0x80, 60, 64, LibraryEvent::NoteOff, true, false},
        {0x80, 60, 128, LibraryEvent::NoteOff, true, true}, // the hard stop
        {0x20, 60, 128, LibraryEvent::NoteOff, false, false},
        {0x40, 123, 0, LibraryEvent::Controller, false, false},
        {0xB0, 120, 0, LibraryEvent::Controller, true, false},
        {0x30, 2, 2, LibraryEvent::PitchBend, false, false},
        {0xE0, 0, 64, LibraryEvent::PitchBend, true, false},
        {0x50, 30, 0, LibraryEvent::ChannelPressure, false, false},
        {0xD0, 30, 0, LibraryEvent::ChannelPressure, true, false},
        {0x60, 60, 30, LibraryEvent::KeyPressure, false, false},
        {0xA0, 60, 30, LibraryEvent::KeyPressure, true, false},
        {0x70, 60, 0, LibraryEvent::Other, false, false},
        {0xC0, 60, 0, LibraryEvent::Other, true, false},
        {0xF0, 60, 0, LibraryEvent::Other, true, false},
        {0x00, 60, 0, LibraryEvent::Other, false, false},
    };
    for (const Case& c : cases) {
        const LibraryEvent e = decodeBytes(c.status, c.data1, c.data2);
        EXPECT_EQ(c.kind, e.kind) << std::hex << static_cast<int>(c.status);
        EXPECT_EQ(c.midiForm, e.midiForm) << std::hex << static_cast<int>(c.status);
        EXPECT_EQ(c.hardStop, e.hardStop) << std::hex << static_cast<int>(c.status);
    }
    EXPECT_TRUE(decodeBytes(0x40, 123, 0).endsAllNotes());
    EXPECT_TRUE(decodeBytes(0xB0, 120, 0).endsAllNotes());
    EXPECT_FALSE(decodeBytes(0xB0, 64, 127).endsAllNotes());
    EXPECT_FALSE(decodeBytes(0x90, 123, 1).endsAllNotes());
    EXPECT_EQ(LibraryEvent::Other, LibraryEvent::decode(nullptr).kind);
}

// A MIDI bend (14 bits, centre 8192) becomes the library's: the amount -1..1, two semitones each
// way; a damaged library bend (not a number) bends nothing.
TEST(LibraryEventDecode, BendsInBothFormsGiveSemitones) {
    EXPECT_FLOAT_EQ(0.0f, decodeBytes(0xE0, 0, 64).bendSemitones());
    EXPECT_FLOAT_EQ(-2.0f, decodeBytes(0xE0, 0, 0).bendSemitones());
    EXPECT_NEAR(2.0f, decodeBytes(0xE0, 127, 127).bendSemitones(), 1e-3f);
    MidiEventRecord library;
    library.status = 0x30;
    library.data1 = 12;
    library.data2 = 5;
    library.setBendAmount(-0.5f);
    library.fine = 0.25f;
    EXPECT_FLOAT_EQ(-2.25f, LibraryEvent::decode(&library).bendSemitones());
    library.setBendAmount(std::nanf(""));
    EXPECT_FLOAT_EQ(0.0f, LibraryEvent::decode(&library).bendSemitones());
}

// The patch's raw messages (fromMidi) and records holding the same bytes are one event; a
// velocity-0 note-on is flagged as such in both forms; only the library's forms carry an offset.
TEST(LibraryEventDecode, RawMessagesAndRecordsAreTheSameEvents) {
    struct Case {
        uint8_t status, data1, data2;
        bool fromZeroVelocityNoteOn;
        bool libraryNoteOff;
        int dueOffset; // with 37 in the offset field
    };
    const Case cases[] = {
        {0x90, 60, 100, false, false, 0}, {0x90, 60, 0, true, false, 0},   {0x10, 60, 0, true, false, 37},
        {0x10, 60, 9, false, false, 37},  {0x80, 60, 64, false, false, 0}, {0x20, 60, 64, false, true, 37},
        {0xB3, 64, 127, false, false, 0}, {0x40, 64, 0, false, false, 37}, {0xE0, 0, 0, false, false, 0},
        {0xC0, 5, 0, false, false, 0},    {0x70, 1, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        std::vector<uint8_t> bytes(MidiEventRecord::kCommonSize, 0);
        bytes[0] = c.status;
        bytes[1] = c.data1;
        bytes[2] = c.data2;
        bytes[4] = 37;
        const LibraryEvent fromRecord = LibraryEvent::decode(bytes.data());
        const LibraryEvent fromMessage = LibraryEvent::fromMidi(c.status, c.data1, c.data2, 37);
        for (const LibraryEvent& e : {fromRecord, fromMessage}) {
            EXPECT_EQ(c.fromZeroVelocityNoteOn, e.fromZeroVelocityNoteOn);
            EXPECT_EQ(c.libraryNoteOff, e.isLibraryNoteOff());
            EXPECT_EQ(c.dueOffset, e.dueOffset());
            EXPECT_EQ(c.status & 0x0F, e.channel());
        }
        EXPECT_EQ(fromRecord.kind, fromMessage.kind);
        EXPECT_EQ(fromRecord.midiForm, fromMessage.midiForm);
        EXPECT_EQ(0, std::memcmp(&fromRecord.record, &fromMessage.record, MidiEventRecord::kCommonSize));
    }
}

// One scaling of the 14-bit bend, (position - 8192) / 8192, in both entries: the wheel's bottom is
// -1, its centre 0 and its top one step short of +1; half travel up is 4032/8192 (with a
// 2-semitone range 0.984 semitones).
TEST(LibraryEventDecode, OneBendScaling) {
    const std::pair<int, float> cases[] = {
        {0, -1.0f}, {4096, -0.5f}, {8192, 0.0f}, {12224, 4032.0f / 8192.0f}, {16383, 8191.0f / 8192.0f}};
    for (const auto& [position, amount] : cases) {
        const auto lsb = static_cast<uint8_t>(position & 0x7F);
        const auto msb = static_cast<uint8_t>(position >> 7);
        EXPECT_FLOAT_EQ(amount, LibraryEvent::midiBendAmount(position)) << position;
        EXPECT_FLOAT_EQ(amount, LibraryEvent::fromMidi(0xE0, lsb, msb, 0).record.bendAmount()) << position;
        EXPECT_FLOAT_EQ(amount, decodeBytes(0xE5, lsb, msb).record.bendAmount()) << position;
        EXPECT_FLOAT_EQ(2.0f * amount, decodeBytes(0xE0, lsb, msb).bendSemitones()) << position;
    }
}

} // namespace ZORV_TEST_FILE

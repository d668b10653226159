#pragma once
// Vantor::Q6Z::MidiEventRecord: the library's fixed 24-byte event record handed to a processor's
// processEvent, and the entry types of the voice-managed synths' event queues, each a leading
// slice of the record. Kind in the high nibble of the first byte, channel in the low nibble:
// 0x10 note-on, 0x20 note-off, 0x30 pitch bend, 0x40 controller, 0x50 channel pressure, 0x60
// polyphonic key pressure. The first 20 bytes are common to all kinds; only the patch's per-note
// pitch kind (0xC0) uses bytes 20 and 21.
//
// Threading: plain values, copied between threads through the event queues.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vantor::Q6Z {

struct MidiEventRecord {
    static constexpr std::size_t kCommonSize = 20;

    uint8_t status = 0;
    uint8_t data1 = 0; // note or controller number; pitch bend: upward range in semitones
    uint8_t data2 = 0; // velocity, controller value or pressure; pitch bend: downward range
    uint8_t spare = 0; // carried unchanged
    int32_t sampleOffset = 0;
    // Note events: transposition in semitones. Pitch bend: the bits of the float bend amount,
    // -1..1 (bendAmount).
    int32_t transposition = 0;
    float fine = 0.0f; // note events: fine offset in semitones; pitch bend: pitch offset
    float gain = 1.0f; // note-on gain
    uint8_t noteBendUp = 0;
    uint8_t noteBendDown = 0;
    uint8_t unused[2] = {0, 0};

    int kind() const noexcept { return status & 0xF0; }
    float bendAmount() const noexcept;
    void setBendAmount(float amount) noexcept;

    // A record from the first min(size, 20) bytes of `bytes` (zero-filled after them): the
    // common part is all that instruments copy.
    static MidiEventRecord fromBytes(const void* bytes, std::size_t size) noexcept;
};
static_assert(sizeof(MidiEventRecord) == 24);

// The note queue's entry: the 20 common bytes, the int32 at offset 4 holding the synth's event
// serial in place of the sample offset.
struct Q6NoteOn {
    uint8_t status = 0;
    uint8_t note = 0;
    uint8_t velocity = 0;
    uint8_t spare = 0;
    int32_t serial = 0;
    int32_t transposition = 0;
    float fine = 0.0f;
    float gain = 0.0f;
};
static_assert(sizeof(Q6NoteOn) == MidiEventRecord::kCommonSize);

// Controller, key-pressure and channel-pressure entries: bytes 0-7 of the record.
struct Q6ShortEvent {
    uint8_t status = 0;
    uint8_t number = 0; // controller or note number
    uint8_t value = 0;
    uint8_t spare = 0;
    int32_t sampleOffset = 0;
};
static_assert(sizeof(Q6ShortEvent) == 8);
using Q6MIDICC = Q6ShortEvent;
using Q6KeyPressure = Q6ShortEvent;
using Q6Aftertouch = Q6ShortEvent;

// The pitch queue's entry: bytes 0-15 of a pitch-bend record.
struct Q6Pitch {
    uint8_t status = 0;
    uint8_t rangeUp = 0;
    uint8_t rangeDown = 0;
    uint8_t spare = 0;
    int32_t sampleOffset = 0;
    float bend = 0.0f; // -1..1
    float pitchOffset = 0.0f;
};
static_assert(sizeof(Q6Pitch) == 16);

// The leading sizeof(Entry) bytes of a record as a queue entry.
template <class Entry>
Entry entryFromRecord(const MidiEventRecord& record) noexcept {
    static_assert(sizeof(Entry) <= MidiEventRecord::kCommonSize);
    Entry entry;
    std::memcpy(static_cast<void*>(&entry), &record, sizeof entry);
    return entry;
}

} // namespace Vantor::Q6Z

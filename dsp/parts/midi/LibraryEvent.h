#pragma once
// Vantor::Q6Z::LibraryEvent: one event handed to a library instrument or effect, decoded once for
// all of them. The patch sends the library's kinds (0x10 note-on, 0x20 note-off, 0x30 pitch bend,
// 0x40 controller, 0x50 channel pressure, 0x60 key pressure); hosts and tests may send the MIDI
// status kinds (0x80, 0x90, 0xA0, 0xB0, 0xD0, 0xE0) instead. Both come out as the same kinds, so
// a note-off or an all-notes-off reaches every instrument whichever form it arrived in.
//
// A note-on with velocity 0 is a note-off; a 0x80 note-off whose velocity byte is 128 is a hard
// stop. A MIDI pitch bend (0xE0, 14 bits) is turned into the library form: the bend amount -1..1
// with a range of 2 semitones up and down. The amount is (position - 8192) / 8192, the same step
// each way: 0 is -1, 8192 is 0 and 16383 is 8191/8192 (a 2-semitone bend stops 0.02 cents short
// of the top). The payload after a MIDI record's three bytes is taken as it stands.
// This is the library's only reader of raw MIDI: the patch hands its 3-byte messages to
// fromMidi, records go through decode; instruments read the kind and the flags below and never
// test status bits themselves.
//
// Threading: plain values; decoding allocates nothing and never throws (audio thread).

#include "dsp/parts/midi/MidiEventRecord.h"

#include <cstdint>

namespace Vantor::Q6Z {

struct LibraryEvent {
    enum Kind : uint8_t { Other, NoteOn, NoteOff, PitchBend, Controller, ChannelPressure, KeyPressure };
    static constexpr int kAllSoundOff = 120;
    static constexpr int kResetControllers = 121;
    static constexpr int kAllNotesOff = 123;

    Kind kind = Other;
    bool midiForm = false; // arrived as a MIDI status kind (0x80..0xE0)
    bool hardStop = false; // a 0x80 note-off with velocity byte 128
    // A note-off that arrived as a note-on of velocity 0 (either form): it carries no release
    // velocity, and instruments that keep the library's note-offs for their sample take it at once.
    bool fromZeroVelocityNoteOn = false;
    // The record as given (MIDI pitch bends rewritten to the library form).
    MidiEventRecord record;

    int note() const noexcept { return record.data1; }
    int velocity() const noexcept { return record.data2; }
    int controller() const noexcept { return record.data1; }
    int value() const noexcept { return record.data2; }
    int pressure() const noexcept { return kind == KeyPressure ? record.data2 : record.data1; }
    int channel() const noexcept { return record.status & 0x0F; }
    // The sample within the block at which the event is due: the library's forms carry it, the
    // MIDI forms (and records of no decoded kind) are due at once (0).
    int dueOffset() const noexcept { return midiForm || kind == Other ? 0 : record.sampleOffset; }
    // A note-off the library sent as such (0x20), not a MIDI one nor a velocity-0 note-on.
    bool isLibraryNoteOff() const noexcept { return kind == NoteOff && !midiForm && !fromZeroVelocityNoteOn; }
    bool isController(int number) const noexcept { return kind == Controller && record.data1 == number; }
    // Controller 123 or 120: every note ends (120 also cuts their sound).
    bool endsAllNotes() const noexcept { return isController(kAllNotesOff) || isController(kAllSoundOff); }
    // Notes and controllers: the kinds whose sample within the block is heard.
    bool isTimed() const noexcept { return kind == NoteOn || kind == NoteOff || kind == Controller; }
    // A bend's position -1..1 in semitones with its ranges and pitch offset applied.
    float bendSemitones() const noexcept;

    // A record: the first 20 bytes at `event` (the patch's records, or MIDI kinds in the record's
    // first three bytes).
    static LibraryEvent decode(const void* event) noexcept;
    // A raw MIDI channel message (status, two data bytes) due at `sampleOffset`: the same event
    // as the record holding those bytes would decode to.
    static LibraryEvent fromMidi(uint8_t status, uint8_t data1, uint8_t data2, int32_t sampleOffset) noexcept;
    // A MIDI bend position (0..16383, centre 8192) as the library's amount -1..1.
    static float midiBendAmount(int position) noexcept;

private:
    void classify() noexcept;
};

} // namespace Vantor::Q6Z

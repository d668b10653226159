/*
 * Both entry points fill a record and then pass it through classify, which sets the kind and flags
 * and rewrites MIDI bends in place. Bend readers therefore meet one layout, whichever form
 * arrived.
 */
#include "dsp/parts/midi/LibraryEvent.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

constexpr int kMidiBendRange = 2;
constexpr float kMidiBendCentre = 8192.0f;

} // namespace

float LibraryEvent::bendSemitones() const noexcept {
    const float amount = record.bendAmount();
    // The clamp would let NaN through and turn infinity into a full bend, so both give 0 here,
    // pitch offset included.
    if (!std::isfinite(amount))
        return 0.0f;
    const float bend = std::clamp(amount, -1.0f, 1.0f);
    // The sign picks the range: amount -0.5 with data2 = 12 and fine = 0.25 gives -5.75 semitones.
    const float range = static_cast<float>(bend > 0.0f ? record.data1 : record.data2);
    const float semitones = bend * range + (std::isfinite(record.fine) ? record.fine : 0.0f);
    return semitones;
}

float LibraryEvent::midiBendAmount(int position) noexcept {
    return std::clamp((static_cast<float>(position) - kMidiBendCentre) / kMidiBendCentre, -1.0f, 1.0f);
}

LibraryEvent LibraryEvent::decode(const void* event) noexcept {
    LibraryEvent e;
    if (event == nullptr)
        return e;
    e.record = MidiEventRecord::fromBytes(event, MidiEventRecord::kCommonSize);
    e.classify();
    return e;
}

LibraryEvent LibraryEvent::fromMidi(uint8_t status, uint8_t data1, uint8_t data2, int32_t sampleOffset) noexcept {
    LibraryEvent e;
    e.record.gain = 0.0f; // as a record of the three bytes, zero-filled after them
    e.record.status = status;
    e.record.data1 = data1;
    e.record.data2 = data2;
    e.record.sampleOffset = sampleOffset;
    e.classify();
    return e;
}

// Run this once, on a fresh event: flags are only set for the matching case, and a second pass
// over a rewritten 0xE0 bend would read its ranges 2 and 2 as position 258.
void LibraryEvent::classify() noexcept {
    const int status = record.kind();
    midiForm = status >= 0x80;
    switch (status) {
    case 0x10:
    case 0x90:
        kind = record.data2 > 0 ? NoteOn : NoteOff;
        fromZeroVelocityNoteOn = kind == NoteOff;
        break;
    case 0x20: kind = NoteOff; break;
    case 0x80:
        kind = NoteOff;
        hardStop = record.data2 == 128;
        break;
    case 0x30: kind = PitchBend; break;
    case 0xE0: {
        kind = PitchBend;
        // The second data byte holds the upper seven bits, so bytes 0 and 64 give 8192, the
        // centre. The position must be read before the ranges overwrite both bytes.
        const int position = (record.data2 & 0x7F) * 128 + (record.data1 & 0x7F);
        record.setBendAmount(midiBendAmount(position));
        record.data1 = kMidiBendRange;
        record.data2 = kMidiBendRange;
        record.fine = 0.0f;
        break;
    }
    case 0x40:
    case 0xB0: kind = Controller; break;
    case 0x50:
    case 0xD0: kind = ChannelPressure; break;
    case 0x60:
    case 0xA0: kind = KeyPressure; break;
    default: break;
    }
}

} // namespace Vantor::Q6Z

/*
 * Turns a raw event into one kind of note, bend, controller or pressure event. `decode` accepts
 * codes below 0x80 and from 0x80 up, and rewrites the upper family's bend as an amount with
 * ranges, so `bendSemitones` treats both alike. A null event or unknown code keeps the default
 * kind.
 */
#include "dsp/instruments/midi/LibraryEvent.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

constexpr int kMidiBendRange = 2;
constexpr float kMidiBendCentre = 8192.0f;

} // namespace

float LibraryEvent::bendSemitones() const noexcept {
    const float amount = record.bendAmount();
    if (!std::isfinite(amount))
        return 0.0f;
    const float bend = std::clamp(amount, -1.0f, 1.0f);
    // data1 is the upward range and data2 the downward one: amount -0.5 with data2 at 12 gives -6
    // semitones before `fine`.
    const float range = static_cast<float>(bend > 0.0f ? record.data1 : record.data2);
    const float semitones = bend * range + (std::isfinite(record.fine) ? record.fine : 0.0f);
    return semitones;
}

LibraryEvent LibraryEvent::decode(const void* event) noexcept {
    LibraryEvent e;
    if (event == nullptr)
        return e;
    e.record = MidiEventRecord::fromBytes(event, MidiEventRecord::kCommonSize);
    const int kind = e.record.kind();
    e.midiForm = kind >= 0x80;
    switch (kind) {
    case 0x10:
    case 0x90: e.kind = e.record.data2 > 0 ? NoteOn : NoteOff; break;
    case 0x20: e.kind = NoteOff; break;
    case 0x80:
        e.kind = NoteOff;
        e.hardStop = e.record.data2 == 128;
        break;
    case 0x30: e.kind = PitchBend; break;
    case 0xE0: {
        e.kind = PitchBend;
        // Must be read before data1 and data2 are reused as ranges. Position 0 becomes -1, 8192
        // becomes 0 and 16383 just under 1.
        const int position = (e.record.data2 & 0x7F) * 128 + (e.record.data1 & 0x7F);
        e.record.setBendAmount(
            std::clamp((static_cast<float>(position) - kMidiBendCentre) / kMidiBendCentre, -1.0f, 1.0f));
        e.record.data1 = kMidiBendRange;
        e.record.data2 = kMidiBendRange;
        e.record.fine = 0.0f;
        break;
    }
    case 0x40:
    case 0xB0: e.kind = Controller; break;
    case 0x50:
    case 0xD0: e.kind = ChannelPressure; break;
    case 0x60:
    case 0xA0: e.kind = KeyPressure; break;
    default: break;
    }
    return e;
}

} // namespace Vantor::Q6Z

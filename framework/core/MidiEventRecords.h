#pragma once
// VST 2.4 MIDI event records as the framework makes them, and the event blocks that carry them.
//
// Threading: plain functions without shared state; callable from any thread. Making a record
// never allocates; `allocateVstEvents` and `freeVstEvents` do and are for setup code only.

#include <cstddef>
#include <cstdint>

#include "framework/core/vst/Vst24.h"

namespace Halvern {

// A realtime MIDI record: type 1, 32 bytes, the four bytes as MIDI data, everything else 0.
VstMidiEvent makeVstMidiEvent(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                              int32_t deltaFrames = 0) noexcept;
VstMidiEvent makeVstMidiEvent(const uint8_t bytes[4]) noexcept;

// An event block with room for `numEvents` event pointers, in one zeroed piece of
// 32 + 8 n bytes (the block header with its two built-in pointer places, plus n more), with the
// event count 0. Answers none when the memory is not there. Free it with `freeVstEvents`.
VstEvents* allocateVstEvents(int32_t numEvents) noexcept;
void freeVstEvents(VstEvents* events) noexcept;

// The event's bytes as unsigned values.
inline uint8_t midiByte(const VstMidiEvent& event, int index) noexcept {
    return static_cast<uint8_t>(event.midiData[index]);
}

} // namespace Halvern

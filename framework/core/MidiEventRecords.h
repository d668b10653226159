#pragma once
// VST 2.4 MIDI event records as the framework makes them, and the event blocks that carry them.
//
// Threading: plain functions without shared state; callable from any thread. Making a record
// never allocates; `allocateVstEvents` and `freeVstEvents` do and are for setup code only.

#include <cstddef>
#include <cstdint>

// --- VST 2.4 event ABI ---------------------------------------------------------------------
// The plug-in interface header describes these records. Until it is part of this tree, the few
// records the event model needs are declared here with the same names and layouts (global
// namespace, as the interface declares them); once the header is present this block is unused
// and can go.
#if __has_include("framework/core/vst/Vst24.h")
#include "framework/core/vst/Vst24.h"
#else
using VstInt32 = int32_t;
using VstIntPtr = intptr_t;

enum VstEventTypes { kVstMidiType = 1 };
enum VstMidiEventFlags { kVstMidiEventIsRealtime = 1 };

struct VstEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    char data[16];
};

struct VstMidiEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// Declared with two pointer places; real blocks are allocated with more.
struct VstEvents {
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];
};

// The pointer places of a block allocated with room for more than the declared two: index these
// rather than `events` itself, which compilers flag as out of bounds past 2.
static inline VstEvent** vstEventSlots(VstEvents* list) {
    return reinterpret_cast<VstEvent**>(reinterpret_cast<char*>(list) + offsetof(VstEvents, events));
}

static_assert(sizeof(VstEvent) == 32, "VST event header is 32 bytes");
static_assert(sizeof(VstMidiEvent) == 32, "VST MIDI event is 32 bytes");
#endif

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

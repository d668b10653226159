#pragma once
// VST 2.4 MIDI event records as the framework makes them, and the event blocks that carry them.
//
// The record layouts below are the VST 2.4 ABI (64-bit): a generic 32-byte event header, the
// 32-byte MIDI event and the event block with its trailing pointer array. They are declared here
// in the smallest form the MIDI event model needs; they are the same layouts as the plug-in ABI
// header, and this block is to be replaced by an include of that header once both meet.
//
// Threading: plain functions without shared state; callable from any thread. Making a record
// never allocates; `allocateVstEvents` and `freeVstEvents` do and are for setup code only.

#include <cstddef>
#include <cstdint>

// --- VST 2.4 event ABI (global namespace, as the plug-in interface declares it) -------------
#ifndef ZORV_VST_EVENT_TYPES_DECLARED
#define ZORV_VST_EVENT_TYPES_DECLARED
using VstInt32 = int32_t;
using VstIntPtr = intptr_t;

enum : VstInt32 { kVstMidiType = 1 };
enum : VstInt32 { kVstMidiEventIsRealtime = 1 };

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

struct VstEvents {
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];
};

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

// The pointer places of an event block. The block declares two places and is allocated with
// more; indexing through this pointer (not the declared two-element array) keeps every place
// within the object's real bounds.
inline VstEvent** vstEventSlots(VstEvents* block) noexcept {
    return reinterpret_cast<VstEvent**>(reinterpret_cast<char*>(block) + offsetof(VstEvents, events));
}

// The event's bytes as unsigned values.
inline uint8_t midiByte(const VstMidiEvent& event, int index) noexcept {
    return static_cast<uint8_t>(event.midiData[index]);
}

} // namespace Halvern

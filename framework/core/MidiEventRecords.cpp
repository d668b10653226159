/*
 * Fills VST MIDI records by value and hands out zeroed heap blocks whose slots only point at such
 * records, so the records must outlive any reading of the block.
 */
#include "framework/core/MidiEventRecords.h"

#include <cstdlib>

namespace Halvern {

VstMidiEvent makeVstMidiEvent(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                              int32_t deltaFrames) noexcept {
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = static_cast<VstInt32>(sizeof(VstMidiEvent));
    event.deltaFrames = deltaFrames;
    event.flags = kVstMidiEventIsRealtime;
    event.midiData[0] = static_cast<char>(byte0);
    event.midiData[1] = static_cast<char>(byte1);
    event.midiData[2] = static_cast<char>(byte2);
    event.midiData[3] = static_cast<char>(byte3);
    return event;
}

VstMidiEvent makeVstMidiEvent(const uint8_t bytes[4]) noexcept {
    return makeVstMidiEvent(bytes[0], bytes[1], bytes[2], bytes[3], 0);
}

VstEvents* allocateVstEvents(int32_t numEvents) noexcept {
    // A negative count would become a huge size_t, so it is taken as 0 and the block keeps just
    // its built-in pointer places.
    const size_t extra = numEvents > 0 ? static_cast<size_t>(numEvents) : 0;
    void* memory = std::calloc(1, sizeof(VstEvents) + extra * sizeof(VstEvent*));
    return static_cast<VstEvents*>(memory); // calloc leaves the count at 0
}

void freeVstEvents(VstEvents* events) noexcept {
    std::free(events);
}

} // namespace Halvern

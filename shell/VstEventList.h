#pragma once
// VstEventList: the reusable VST 2.4 event list that carries one block's MIDI to an effect.
//
// One heap block laid out as `VstEvents` (count, reserved word, one pointer per slot); every slot
// points at its own 48-byte zeroed record, made when the capacity grows and reused from block to
// block. A short message (up to 4 bytes) fills a slot as a `VstMidiEvent`; a longer one as a
// `VstMidiSysexEvent` with a heap copy of the message that belongs to the slot (freed when the
// slot is reused for a short message, or with the list).
//
// Threading: owned by one adapter; `clearEvents` and `addEvent` run on the audio thread and
// allocate only when the list grows or for system-exclusive copies.

#include <cstddef>
#include <cstdint>

#include "framework/core/vst/Vst24.h"

namespace zorv::juce_host {

class VstEventList {
public:
    // Size of one event record: a system-exclusive event, the largest kind.
    static constexpr size_t kRecordBytes = sizeof(VstMidiSysexEvent);

    VstEventList() = default;
    ~VstEventList();
    VstEventList(const VstEventList&) = delete;
    VstEventList& operator=(const VstEventList&) = delete;

    // Grows to capacity ((n + 32) rounded down to a multiple of 32) when below n.
    void ensureSize(int32_t n);
    void clearEvents() noexcept;
    // Appends one message with its delta frames; grows the list when it is full.
    void addEvent(const void* bytes, int32_t length, int32_t sampleOffset);
    // Frees every record, every copy and the block; count and capacity become 0.
    void freeEvents() noexcept;

    VstEvents* events() const noexcept { return block; }
    int32_t numEvents() const noexcept { return numUsed; }
    int32_t capacity() const noexcept { return numAllocated; }

private:
    void growTo(int32_t newCapacity);

    VstEvents* block = nullptr;
    int32_t numUsed = 0;
    int32_t numAllocated = 0;
};

} // namespace zorv::juce_host

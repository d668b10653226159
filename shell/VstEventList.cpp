/*
 * Keeps a growable array of fixed-size event records alive between blocks, so refilling it
 * normally costs no allocation. Clearing only resets the count; records and old system-exclusive
 * copies stay until their slot is refilled or the list is freed. A record's type field tells
 * whether it owns a copy, so that field and the dump pointer have to change together.
 */
#include "shell/VstEventList.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace zorv::juce_host {

namespace {

void freeSysexCopy(VstEvent* record) noexcept {
    if (record->type == kVstSysExType) {
        auto* sysex = reinterpret_cast<VstMidiSysexEvent*>(record);
        std::free(sysex->sysexDump);
        sysex->sysexDump = nullptr;
    }
}

} // namespace

VstEventList::~VstEventList() {
    freeEvents();
}

void VstEventList::ensureSize(int32_t n) {
    // Rounds up past n: 1 gives 32, while 32 gives 64, so at least one spare slot remains.
    if (numAllocated < n)
        growTo(((n + 32) / 32) * 32);
}

void VstEventList::growTo(int32_t newCapacity) {
    auto* grown = static_cast<VstEvents*>(std::realloc(block, VST_EVENTS_BYTES(newCapacity)));
    if (grown == nullptr)
        throw std::bad_alloc();
    // realloc leaves a fresh block uninitialised; a grown one carries its header and slot pointers
    // over, and the records themselves do not move.
    if (block == nullptr) {
        grown->numEvents = 0;
        grown->reserved = 0;
    }
    block = grown;
    VstEvent** slots = vstEventSlots(block);
    for (int32_t i = numAllocated; i < newCapacity; ++i) {
        auto* record = static_cast<VstEvent*>(std::calloc(1, kRecordBytes));
        if (record == nullptr) {
            // Slots below i have records and the later ones hold no valid pointer, so this
            // capacity lets freeEvents free exactly what was made.
            numAllocated = i;
            throw std::bad_alloc();
        }
        record->type = kVstMidiType;
        record->byteSize = static_cast<VstInt32>(sizeof(VstMidiEvent));
        slots[i] = record;
    }
    numAllocated = newCapacity;
}

void VstEventList::clearEvents() noexcept {
    numUsed = 0;
    if (block != nullptr)
        block->numEvents = 0;
}

void VstEventList::addEvent(const void* bytes, int32_t length, int32_t sampleOffset) {
    if (numUsed >= numAllocated)
        growTo(((numUsed + 33) / 32) * 32);
    VstEvent* record = vstEventSlots(block)[numUsed];
    ++numUsed;
    block->numEvents = numUsed;

    if (length <= 4) {
        auto* midi = reinterpret_cast<VstMidiEvent*>(record);
        if (record->type == kVstSysExType) {
            // Must come before the type changes, since the type is what marks the copy for
            // freeing. The fields below are reset because the system-exclusive layout used the
            // same bytes.
            freeSysexCopy(record);
            midi->type = kVstMidiType;
            midi->byteSize = static_cast<VstInt32>(sizeof(VstMidiEvent));
            midi->noteLength = 0;
            midi->noteOffset = 0;
            midi->detune = 0;
            midi->noteOffVelocity = 0;
            midi->reserved1 = 0;
            midi->reserved2 = 0;
        }
        midi->deltaFrames = sampleOffset;
        if (length > 0)
            std::memcpy(midi->midiData, bytes, static_cast<size_t>(length));
        return;
    }

    freeSysexCopy(record);
    auto* sysex = reinterpret_cast<VstMidiSysexEvent*>(record);
    auto* copy = static_cast<char*>(std::malloc(static_cast<size_t>(length)));
    if (copy == nullptr) {
        sysex->type = kVstSysExType;  // a valid empty dump rather than a half-made record
        sysex->dumpBytes = 0;
        sysex->sysexDump = nullptr;
        throw std::bad_alloc();
    }
    std::memcpy(copy, bytes, static_cast<size_t>(length));
    sysex->type = kVstSysExType;
    sysex->byteSize = static_cast<VstInt32>(sizeof(VstMidiSysexEvent));
    sysex->deltaFrames = sampleOffset;
    sysex->flags = 0;
    sysex->dumpBytes = length;
    sysex->resvd1 = 0;
    sysex->sysexDump = copy;
    sysex->resvd2 = 0;
}

void VstEventList::freeEvents() noexcept {
    if (block != nullptr) {
        VstEvent** slots = vstEventSlots(block);
        // Runs to the capacity, not the used count: a slot unused in this block can still own a
        // copy from an earlier one.
        for (int32_t i = 0; i < numAllocated; ++i) {
            freeSysexCopy(slots[i]);
            std::free(slots[i]);
        }
        std::free(block);
    }
    block = nullptr;
    numUsed = 0;
    numAllocated = 0;
}

} // namespace zorv::juce_host

/*
 * Gathers MIDI events in a ring and turns them into VST event lists. addEvent copies a record in;
 * switchLists drains the ring into one half of the pool, points that half's block at the records,
 * then flips halves.
 */
#include "framework/core/MidiEventsGenerator.h"

#include <new>

namespace Halvern {

MidiEventsGenerator::MidiEventsGenerator(int32_t capacity_)
    : capacity(capacity_ > 0 ? capacity_ : 1),
      inbox(static_cast<uint32_t>(capacity + 1)),  // the ring holds capacity entries
      pool(new VstMidiEvent[2 * static_cast<size_t>(capacity)]()) {
    for (auto& block : blocks) {
        block.reset(allocateVstEvents(capacity));
        if (!block)
            throw std::bad_alloc();
    }
}

MidiEventsGenerator::~MidiEventsGenerator() = default;

bool MidiEventsGenerator::addEvent(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                                   int32_t deltaFrames) noexcept {
    if (inbox.size() >= static_cast<size_t>(capacity))
        return false;
    return inbox.push(makeVstMidiEvent(byte0, byte1, byte2, byte3, deltaFrames)).stored;
}

VstEvents* MidiEventsGenerator::switchLists() noexcept {
    VstEvents* list = blocks[current].get();
    VstMidiEvent* records = pool.get() + static_cast<size_t>(current) * static_cast<size_t>(capacity);
    VstEvent** slots = vstEventSlots(list);
    int32_t count = 0;
    // The count is tested before the pop, so an event beyond capacity stays in the ring for the
    // next switch instead of being popped and lost.
    while (count < capacity && inbox.pop(records[count])) {
        slots[count] = reinterpret_cast<VstEvent*>(&records[count]);
        ++count;
    }
    list->numEvents = count;
    current ^= 1;
    return list;
}

} // namespace Halvern

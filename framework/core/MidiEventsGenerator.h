#pragma once
// Halvern::MidiEventsGenerator: collects MIDI events made between two blocks (notes and
// controllers from the editor, events the engine sends itself) and hands them out as one VST
// event list at the start of the next block.
//
// Events are posted into a lock-free ring (`addEvent`, any thread, several posters allowed) and
// moved into one of two preallocated lists when block processing switches the generator
// (`switchLists`, audio thread). The list handed out by a switch stays intact until the switch
// after next, so it stays valid for the block that reads it and for the host call that takes it,
// whatever is posted meanwhile. Each list owns `capacity` event records and room for `capacity`
// pointers, so nothing is allocated after construction.
//
// `addEvent` fails (false, event dropped) when `capacity` events already wait for the next
// switch. Posters racing on the very last free place may make the ring drop its oldest waiting
// event instead of the newest; nothing else is lost.
//
// Threading: `addEvent` from any thread without locks or allocation; `switchLists` from the
// audio thread only (one consumer). Construction and destruction on the main thread.

#include <cstdint>
#include <memory>

#include "framework/core/MidiEventRecords.h"
#include "framework/core/MidiEventsScheduler.h"
#include "framework/core/RunnableQueue.h"

namespace Halvern {

class MidiEventsGenerator : public IMidiEventsGenerator {
public:
    // The plug-in object uses 256.
    explicit MidiEventsGenerator(int32_t capacity = 256);
    ~MidiEventsGenerator() override;
    MidiEventsGenerator(const MidiEventsGenerator&) = delete;
    MidiEventsGenerator& operator=(const MidiEventsGenerator&) = delete;

    // Queues a realtime MIDI event (type 1, 32 bytes, flags 1) for the next switch.
    bool addEvent(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                  int32_t deltaFrames) noexcept override;

    // Moves the waiting events (oldest first, at most `capacity`) into the next list and hands
    // that list out; `current` flips. Audio thread.
    VstEvents* switchLists() noexcept;

    int32_t getCapacity() const noexcept { return capacity; }
    // Events waiting for the next switch (a snapshot).
    int64_t getNumWaiting() const noexcept { return static_cast<int64_t>(inbox.size()); }
    // The list the next switch fills (0 or 1).
    int32_t getCurrent() const noexcept { return current; }

private:
    struct EventsDeleter {
        void operator()(VstEvents* events) const noexcept { freeVstEvents(events); }
    };

    const int32_t capacity;
    int32_t current = 0;
    LockFreeQueue<VstMidiEvent> inbox;
    std::unique_ptr<VstMidiEvent[]> pool;  // 2 x capacity: list i uses [i x capacity, (i + 1) x capacity)
    std::unique_ptr<VstEvents, EventsDeleter> blocks[2];
};

} // namespace Halvern

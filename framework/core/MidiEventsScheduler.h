#pragma once
// Time-ordered queue of future MIDI events, used by MIDI-player modules to emit notes later in
// the current block or in later blocks.
//
// Threading: audio thread only (one thread at a time); no locks. The ring is allocated at
// construction; scheduling, popping and advancing never allocate.

#include <cstdint>
#include <memory>

#include "framework/core/MidiEventRecords.h"

namespace Halvern {

class IMidiEventsGenerator {
public:
    virtual ~IMidiEventsGenerator() = default;
    // False when the event was not taken.
    virtual bool addEvent(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                          int32_t deltaFrames) noexcept = 0;
};

class MidiEventsScheduler : public IMidiEventsGenerator {
public:
    // The capacity is rounded up to a power of two (at least 1). MIDI players use 64.
    explicit MidiEventsScheduler(int32_t capacity = 64);
    ~MidiEventsScheduler() override;
    MidiEventsScheduler(const MidiEventsScheduler&) = delete;
    MidiEventsScheduler& operator=(const MidiEventsScheduler&) = delete;

    // Inserts the event in time order after every held event of the same or an earlier time.
    // False (and nothing changes) when the ring is full.
    bool schedule(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                  int32_t deltaFrames) noexcept;
    bool schedule(const uint8_t bytes[4], int32_t deltaFrames) noexcept;
    bool addEvent(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                  int32_t deltaFrames) noexcept override;

    // The earliest event, or none.
    const VstMidiEvent* peek() const noexcept;
    // Drops the earliest event; nothing when empty.
    void pop() noexcept;
    // Moves every held event `frames` earlier, stopping at 0 (once per rendered block).
    void advance(int32_t frames) noexcept;

    bool hasEvents() const noexcept { return count > 0; }
    int32_t getNumEvents() const noexcept { return count; }
    int32_t getCapacity() const noexcept { return capacity; }
    // The i-th held event in time order (0 = earliest); none out of range.
    const VstMidiEvent* getEvent(int32_t index) const noexcept;
    void clear() noexcept { count = 0; }

private:
    VstMidiEvent& at(uint32_t logicalIndex) noexcept { return ring[(head + logicalIndex) & mask]; }

    std::unique_ptr<VstMidiEvent[]> ring;
    int32_t capacity = 0;
    uint32_t mask = 0;
    uint32_t head = 0;   // running index of the earliest event, masked on use
    int32_t count = 0;
};

} // namespace Halvern

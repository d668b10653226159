#pragma once
// Sources of MIDI events for one block: the interface, the cursor over one event list and the
// aggregator that merges several lists in time order (the host's events and the events the
// engine made itself during the previous block).
//
// Threading: used on the audio thread inside block processing, by one thread at a time; no
// locks. Sources are added to an aggregator during setup (that allocates); reading never does.

#include <cstdint>
#include <vector>

#include "framework/core/MidiEventRecords.h"

namespace Halvern {

class IMidiEventsSource {
public:
    virtual ~IMidiEventsSource() = default;
    virtual void rewind() noexcept = 0;
    // The next event in time order, or none at the end.
    virtual VstEvent* nextEvent() noexcept = 0;
    virtual int64_t getNumEvents() const noexcept = 0;
};

// A read cursor over an array of event pointers, normally not owned (the host's list of the
// current block, or a generator's list handed out for it).
class MidiEventsSource : public IMidiEventsSource {
public:
    MidiEventsSource() noexcept = default;
    // With `owns`, the array (made with new[]) is deleted with the source.
    MidiEventsSource(VstEvent** events, int64_t count, bool owns = false) noexcept;
    ~MidiEventsSource() override;
    MidiEventsSource(MidiEventsSource&& other) noexcept;
    MidiEventsSource& operator=(MidiEventsSource&& other) noexcept;
    MidiEventsSource(const MidiEventsSource&) = delete;
    MidiEventsSource& operator=(const MidiEventsSource&) = delete;

    // Points the cursor at a new list (not owned) and rewinds it; none with count 0 clears it.
    void setEvents(VstEvent** events, int64_t count) noexcept;
    void setEvents(VstEvents* block) noexcept;

    // position = 0.
    void rewind() noexcept override { position = 0; }
    // The event at the read position, then advances; none once the list is used up.
    VstEvent* nextEvent() noexcept override;
    int64_t getNumEvents() const noexcept override { return count; }

    // The event the next `nextEvent` would answer, without advancing; none at the end.
    VstEvent* pending() const noexcept;
    int64_t getPosition() const noexcept { return position; }

private:
    void releaseOwned() noexcept;

    bool ownsEvents = false;
    int64_t count = 0;
    int64_t position = 0;
    VstEvent** events = nullptr;
};

// Merges an ordered list of sources by `deltaFrames`. On equal times the source later in the
// list comes first (the engine's own events of the previous block before the host's).
class MidiEventsAggregator : public IMidiEventsSource {
public:
    MidiEventsAggregator() = default;
    explicit MidiEventsAggregator(int numSources);

    // Setup only (allocates): appends an empty source and answers its index.
    int addSource();
    int getNumSources() const noexcept { return static_cast<int>(sources.size()); }
    MidiEventsSource& getSource(int index) noexcept { return sources[static_cast<size_t>(index)]; }

    void rewind() noexcept override;
    VstEvent* nextEvent() noexcept override;
    int64_t getNumEvents() const noexcept override;

private:
    std::vector<MidiEventsSource> sources;
};

} // namespace Halvern

/*
 * Reads MIDI events of a block from one or several lists. A source is a cursor over an array of
 * event pointers, which it deletes only if told that it owns it. The aggregator repeatedly
 * compares the pending event of its sources and advances just the one it picks, so its output is
 * in time order provided that each list already is. Rewinding the aggregator rewinds its sources,
 * which lets the same lists be read again.
 */
#include "framework/core/MidiEventsSource.h"

#include <utility>

namespace Halvern {

// A null array or a negative count becomes an empty list, so readers need only compare the
// position with `count`.
MidiEventsSource::MidiEventsSource(VstEvent** events_, int64_t count_, bool owns) noexcept
    : ownsEvents(owns), count(count_ > 0 ? count_ : 0), events(events_) {
    if (events == nullptr)
        count = 0;
}

MidiEventsSource::~MidiEventsSource() {
    releaseOwned();
}

// Leaves the other source empty and not owning, so an owned array is deleted once. The
// aggregator's vector relies on this move when it grows, as sources cannot be copied.
MidiEventsSource::MidiEventsSource(MidiEventsSource&& other) noexcept
    : ownsEvents(std::exchange(other.ownsEvents, false)),
      count(std::exchange(other.count, 0)),
      position(std::exchange(other.position, 0)),
      events(std::exchange(other.events, nullptr)) {}

MidiEventsSource& MidiEventsSource::operator=(MidiEventsSource&& other) noexcept {
    // Without this test a self-move would delete the owned array and then go on using it.
    if (this != &other) {
        releaseOwned();
        ownsEvents = std::exchange(other.ownsEvents, false);
        count = std::exchange(other.count, 0);
        position = std::exchange(other.position, 0);
        events = std::exchange(other.events, nullptr);
    }
    return *this;
}

// Leaves `count` and `position` as they are; callers that keep the source alive must set them
// straight afterwards.
void MidiEventsSource::releaseOwned() noexcept {
    if (ownsEvents)
        delete[] events;
    ownsEvents = false;
    events = nullptr;
}

void MidiEventsSource::setEvents(VstEvent** events_, int64_t count_) noexcept {
    // Must come before `events` is overwritten, or an owned array would be lost. The new list is
    // never owned, as the flag is cleared here.
    releaseOwned();
    events = events_;
    count = (events_ != nullptr && count_ > 0) ? count_ : 0;
    position = 0;
}

void MidiEventsSource::setEvents(VstEvents* block) noexcept {
    if (block == nullptr)
        setEvents(nullptr, 0);
    else
        setEvents(::vstEventSlots(block), block->numEvents);
}

VstEvent* MidiEventsSource::nextEvent() noexcept {
    VstEvent* event = pending();
    // The position moves on also past the end; every reader compares with >=.
    ++position;
    return event;
}

VstEvent* MidiEventsSource::pending() const noexcept {
    if (position < 0 || position >= count)
        return nullptr;
    return events[position];
}

MidiEventsAggregator::MidiEventsAggregator(int numSources) {
    sources.resize(numSources > 0 ? static_cast<size_t>(numSources) : 0);
}

int MidiEventsAggregator::addSource() {
    // Growing the vector may move the sources, so references obtained from `getSource` before this
    // call must not be kept.
    sources.emplace_back();
    return static_cast<int>(sources.size()) - 1;
}

void MidiEventsAggregator::rewind() noexcept {
    for (auto& source : sources)
        source.rewind();
}

// Each call scans all sources once. With times 0, 10 in source 0 and 0, 5 in source 1, the order
// is 0 from source 1, 0 from source 0, then 5 and 10.
VstEvent* MidiEventsAggregator::nextEvent() noexcept {
    MidiEventsSource* best = nullptr;
    int32_t bestTime = 1000000000;
    for (auto& source : sources) {
        if (source.getPosition() >= source.getNumEvents())
            continue;
        VstEvent* event = source.pending();
        if (event == nullptr)
            continue;
        // "<=": on equal times the later source wins.
        if (event->deltaFrames <= bestTime) {
            bestTime = event->deltaFrames;
            best = &source;
        }
    }
    // Only the winner advances; the others keep their pending event for the next call.
    return best ? best->nextEvent() : nullptr;
}

// Counts whole lists, including events already read, so it does not shrink while reading.
int64_t MidiEventsAggregator::getNumEvents() const noexcept {
    int64_t total = 0;
    for (const auto& source : sources)
        total += source.getNumEvents();
    return total;
}

} // namespace Halvern

/*
 * Keeps future MIDI events in time order in a ring whose capacity is a power of two. Scheduling
 * inserts by `deltaFrames`, so the head is the earliest event and a reader only has to peek, emit
 * and pop. Advancing then shifts the remaining times into the next block without reordering them.
 * `head` runs freely and is masked on use, and `count` alone decides which slots are live.
 */
#include "framework/core/MidiEventsScheduler.h"

#include <cstdint>

namespace Halvern {

namespace {
// 48 gives 64, 64 stays 64, and zero or a negative number gives 1. The second test stops at 2^30,
// because one more doubling would overflow int32_t.
int32_t roundUpToPowerOfTwo(int32_t n) {
    int32_t p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}
} // namespace

MidiEventsScheduler::MidiEventsScheduler(int32_t capacity_)
    : capacity(roundUpToPowerOfTwo(capacity_)) {
    ring.reset(new VstMidiEvent[static_cast<size_t>(capacity)]());
    // With 64 slots the mask is 63, so `& mask` equals modulo 64; this holds only for a power of
    // two.
    mask = static_cast<uint32_t>(capacity) - 1;
}

MidiEventsScheduler::~MidiEventsScheduler() = default;

bool MidiEventsScheduler::schedule(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                                   int32_t deltaFrames) noexcept {
    if (count >= capacity)
        return false;
    const VstMidiEvent event = makeVstMidiEvent(byte0, byte1, byte2, byte3, deltaFrames);
    const uint32_t n = static_cast<uint32_t>(count);
    // The usual case: an event not earlier than the last one is appended without moving anything.
    // Slot n is free because the ring is not full.
    if (n == 0 || deltaFrames >= at(n - 1).deltaFrames) {
        at(n) = event;
    } else {
        // First held event later than the new one; it and everything after it move one place
        // towards the tail, so events of equal time keep the order they were added in.
        uint32_t slot = 0;
        // Needs no bound: this branch runs only when the last held event is later than the new
        // one, so the loop stops there at the latest. With 0, 10, 20 held, a new 10 gets slot 2.
        while (at(slot).deltaFrames <= deltaFrames)
            ++slot;
        // Runs from the tail down, so each event is copied before its slot is overwritten.
        for (uint32_t i = n; i > slot; --i)
            at(i) = at(i - 1);
        at(slot) = event;
    }
    ++count;
    return true;
}

bool MidiEventsScheduler::schedule(const uint8_t bytes[4], int32_t deltaFrames) noexcept {
    return schedule(bytes[0], bytes[1], bytes[2], bytes[3], deltaFrames);
}

bool MidiEventsScheduler::addEvent(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                                   int32_t deltaFrames) noexcept {
    return schedule(byte0, byte1, byte2, byte3, deltaFrames);
}

const VstMidiEvent* MidiEventsScheduler::peek() const noexcept {
    return getEvent(0);
}

const VstMidiEvent* MidiEventsScheduler::getEvent(int32_t index) const noexcept {
    if (index < 0 || index >= count)
        return nullptr;
    // Points into the ring itself, so a later insertion or `advance` can change what the caller
    // sees there.
    return &ring[(head + static_cast<uint32_t>(index)) & mask];
}

void MidiEventsScheduler::pop() noexcept {
    if (count == 0)
        return;
    // Wrapping at 2^32 does no harm, since that is a multiple of the capacity and the masked slot
    // follows on.
    ++head;
    --count;
}

void MidiEventsScheduler::advance(int32_t frames) noexcept {
    for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
        VstMidiEvent& event = at(i);
        // Widened to 64 bits because a negative `frames` could push the difference past int32_t.
        const int64_t t = static_cast<int64_t>(event.deltaFrames) - frames;
        // With blocks of 64 frames, 100 becomes 36 and then 0. An event at 0 stays queued until
        // popped. Clamping never swaps two times, so the order survives.
        event.deltaFrames = t <= 0 ? 0 : t >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(t);
    }
}

} // namespace Halvern

/*
 * Keeps one slot of atomics per parameter, so a later post overwrites the value waiting there.
 * Queueing uses two levels of flags, one per slot and one for the whole list, which takeAll tests
 * first to skip the scan. The known and host values share the slot, but posting touches neither.
 */
#include "shell/QueuedParameterChanges.h"

#include <algorithm>

namespace zorv::juce_host {

QueuedParameterChanges::QueuedParameterChanges(int numParameters)
    : count(std::max(0, numParameters)), slots(std::make_unique<Slot[]>(static_cast<size_t>(count))) {}

void QueuedParameterChanges::post(int index, float value) noexcept {
    if (index < 0 || index >= count)
        return;
    Slot& slot = slots[static_cast<size_t>(index)];
    // The value first: a taker that sees the flag reads this value or a newer one.
    slot.value.store(value, std::memory_order_relaxed);
    slot.queued.store(true, std::memory_order_release);
    // Must come last: takeAll clears this flag before it scans, so raising it before the slot's
    // flag could let a scan miss the change and leave it queued while isEmpty says true.
    anyQueued.store(true, std::memory_order_release);
}

bool QueuedParameterChanges::pendingValue(int index, float& value) const noexcept {
    if (index < 0 || index >= count)
        return false;
    const Slot& slot = slots[static_cast<size_t>(index)];
    if (!slot.queued.load(std::memory_order_acquire))
        return false;
    value = slot.value.load(std::memory_order_relaxed);
    return true;
}

// Leaves the list-wide flag alone, so isEmpty can stay false with nothing queued until the next
// takeAll.
void QueuedParameterChanges::drop(int index) noexcept {
    if (index >= 0 && index < count)
        slots[static_cast<size_t>(index)].queued.store(false, std::memory_order_release);
}

void QueuedParameterChanges::remember(int index, float value) noexcept {
    if (index >= 0 && index < count)
        slots[static_cast<size_t>(index)].known.store(value, std::memory_order_relaxed);
}

float QueuedParameterChanges::lastKnown(int index) const noexcept {
    if (index < 0 || index >= count)
        return 0.0f;
    return slots[static_cast<size_t>(index)].known.load(std::memory_order_relaxed);
}

void QueuedParameterChanges::setHostValue(int index, float value) noexcept {
    if (index >= 0 && index < count)
        slots[static_cast<size_t>(index)].host.store(value, std::memory_order_release);
}

float QueuedParameterChanges::hostValue(int index) const noexcept {
    if (index < 0 || index >= count)
        return 0.0f;
    return slots[static_cast<size_t>(index)].host.load(std::memory_order_acquire);
}

bool QueuedParameterChanges::replaceHostValue(int index, float expected, float value) noexcept {
    if (index < 0 || index >= count)
        return false;
    // A failed exchange writes the current value only into the local copy of `expected`.
    return slots[static_cast<size_t>(index)].host.compare_exchange_strong(expected, value, std::memory_order_acq_rel);
}

} // namespace zorv::juce_host

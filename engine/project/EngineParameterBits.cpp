/*
 * Packs one flag per parameter into 64-bit atomic words, and one mode and delay pair into a single
 * 64-bit atomic. Calls that take an index check it against the count first, so before allocate
 * they touch no array. The clearAll and any loops go element by element and are no snapshot of the
 * whole.
 */
#include "engine/project/EngineParameterBits.h"

namespace Dvk {

void EngineParameterBits::allocate(size_t newCount) {
    // Rounds up to whole words: 64 bits need 1 word, 65 need 2, and 0 need none.
    wordCount = (newCount + 63) / 64;
    words.reset(wordCount != 0 ? new std::atomic<uint64_t>[wordCount] : nullptr);
    count = newCount;
    clearAll();
}

// Index 70 is bit 6 of word 1; the atomic OR keeps concurrent changes to the word's other bits.
void EngineParameterBits::set(size_t index) noexcept {
    if (index < count)
        words[index / 64].fetch_or(uint64_t{1} << (index % 64));
}

void EngineParameterBits::clear(size_t index) noexcept {
    if (index < count)
        words[index / 64].fetch_and(~(uint64_t{1} << (index % 64)));
}

bool EngineParameterBits::test(size_t index) const noexcept {
    return index < count && (words[index / 64].load() & (uint64_t{1} << (index % 64))) != 0;
}

bool EngineParameterBits::testAndClear(size_t index) noexcept {
    if (index >= count)
        return false;
    const uint64_t mask = uint64_t{1} << (index % 64);
    // The old word comes from the same atomic step that clears the bit, so of two threads taking
    // one signal only one gets true.
    return (words[index / 64].fetch_and(~mask) & mask) != 0;
}

void EngineParameterBits::clearAll() noexcept {
    for (size_t i = 0; i < wordCount; ++i)
        words[i].store(0);
}

bool EngineParameterBits::any() const noexcept {
    for (size_t i = 0; i < wordCount; ++i)
        if (words[i].load() != 0)
            return true;
    return false;
}

namespace {

// Going through uint32_t keeps a negative delay from sign-extending over the mode: mode 2 with
// delay -1 packs to 0x00000002FFFFFFFF.
uint64_t pack(EngineRelationSlots::Slot slot) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(slot.mode)) << 32) | static_cast<uint32_t>(slot.delay);
}

EngineRelationSlots::Slot unpack(uint64_t bits) {
    EngineRelationSlots::Slot slot;
    slot.mode = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
    slot.delay = static_cast<int32_t>(static_cast<uint32_t>(bits & 0xFFFFFFFFu));
    return slot;
}

} // namespace

void EngineRelationSlots::allocate(size_t newCount) {
    slots.reset(newCount != 0 ? new std::atomic<uint64_t>[newCount] : nullptr);
    count = newCount;
    clearAll();
}

void EngineRelationSlots::store(size_t index, Slot slot) noexcept {
    if (index < count)
        slots[index].store(pack(slot));
}

EngineRelationSlots::Slot EngineRelationSlots::load(size_t index) const noexcept {
    return index < count ? unpack(slots[index].load()) : Slot();
}

void EngineRelationSlots::clearAll() noexcept {
    for (size_t i = 0; i < count; ++i)
        slots[i].store(0);
}

} // namespace Dvk

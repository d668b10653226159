/*
 * Holds the pattern records as arrays of atomic bytes, so one thread can replace them while
 * another reads steps. Byte 0 of a record is its step count and five bytes per step follow.
 * Writers check the slot and count before storing and maintain a per-slot edited flag; readers
 * bound what they load, so a half-replaced record still yields usable values.
 */
#include "dsp/effects/rhythm/TrancePatternBank.h"

#include <algorithm>

namespace Vantor::Q6Z {

namespace {
// Relaxed order guarantees whole bytes but no order between them, so no reader may rely on a
// record being from a single write.
constexpr auto kPatternRelaxed = std::memory_order_relaxed;
}

TrancePatternBank::TrancePatternBank() noexcept {
    for (auto& flag : edited)
        flag.store(false, kPatternRelaxed);
    loadBuiltIns();
}

// Checks nothing: callers must pass a valid slot and a size within the record. Bytes past the size
// keep their old contents.
void TrancePatternBank::store(int slot, const uint8_t* data, int64_t size) noexcept {
    auto& record = records[static_cast<size_t>(slot)];
    for (int64_t i = 0; i < size; ++i)
        record[static_cast<size_t>(i)].store(data[i], kPatternRelaxed);
}

void TrancePatternBank::loadBuiltIns() noexcept {
    for (int slot = 0; slot < kTrancePatternCount; ++slot) {
        store(slot, builtInTrancePattern(slot).data(), kTrancePatternSize);
        edited[static_cast<size_t>(slot)].store(false, kPatternRelaxed);
    }
}

bool TrancePatternBank::write(int slot, const uint8_t* data, int64_t size) noexcept {
    if (!validSlot(slot))
        return false;
    // A size below 2 is a reset to the neutral pattern, with or without data, and clears the
    // edited flag; a larger size without data is refused.
    if (size < 2 || data == nullptr) {
        if (size >= 2)
            return false;
        const TrancePatternRecord neutral = neutralTrancePattern();
        store(slot, neutral.data(), kTrancePatternSize);
        edited[static_cast<size_t>(slot)].store(false, kPatternRelaxed);
        return true;
    }
    // Only the size and the count are checked here. Step bytes may exceed their range because
    // step() caps them. A record of 6 bytes is accepted and replaces just the count and the first
    // step.
    if (size > kTrancePatternSize || data[0] < 1 || data[0] > kTranceMaxSteps)
        return false;
    store(slot, data, size);
    edited[static_cast<size_t>(slot)].store(true, kPatternRelaxed);
    return true;
}

bool TrancePatternBank::setStepCount(int slot, int count) noexcept {
    if (!validSlot(slot) || count < 1 || count > kTranceMaxSteps)
        return false;
    // The step bytes stay, so raising the count later brings the hidden steps back.
    records[static_cast<size_t>(slot)][0].store(static_cast<uint8_t>(count), kPatternRelaxed);
    edited[static_cast<size_t>(slot)].store(true, kPatternRelaxed);
    return true;
}

void TrancePatternBank::markEdited(int slot) noexcept {
    if (validSlot(slot))
        edited[static_cast<size_t>(slot)].store(true, kPatternRelaxed);
}

bool TrancePatternBank::isEdited(int slot) const noexcept {
    return validSlot(slot) && edited[static_cast<size_t>(slot)].load(kPatternRelaxed);
}

// The result is at least 1 even for an invalid slot, which startStep needs as it divides by it.
int TrancePatternBank::stepCount(int slot) const noexcept {
    if (!validSlot(slot))
        return 16;
    // Only counts of 1..32 are ever stored.
    return std::clamp<int>(records[static_cast<size_t>(slot)][0].load(kPatternRelaxed), 1, kTranceMaxSteps);
}

TrancePatternBank::Step TrancePatternBank::step(int slot, int index) const noexcept {
    if (!validSlot(slot))
        slot = 0;
    // Keeps the offset 1 + 5 · index + f inside the record: index 3 reads bytes 16 to 20, and the
    // last step ends at byte 160.
    index = std::clamp(index, 0, kTranceMaxSteps - 1);
    const auto& record = records[static_cast<size_t>(slot)];
    float bytes[5];
    for (size_t f = 0; f < 5; ++f) {
        // Bytes above the record's range (a record from outside) count as 150.
        const uint8_t value =
            std::min(record[1 + 5 * static_cast<size_t>(index) + f].load(kPatternRelaxed), kTranceStepMaximum);
        // Scales to 0..1, so a byte of 75 becomes 0.5.
        bytes[f] = static_cast<float>(value) / 150.0f;
    }
    return {bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]};
}

// Copies byte by byte, so a write running at the same time can leave old and new bytes mixed in
// the result.
void TrancePatternBank::copyRecord(int slot, TrancePatternRecord& out) const noexcept {
    if (!validSlot(slot))
        slot = 0;
    const auto& record = records[static_cast<size_t>(slot)];
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = record[i].load(kPatternRelaxed);
}

} // namespace Vantor::Q6Z

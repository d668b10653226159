/*
 * Copies records in from raw bytes and keeps a bend's float in the transposition field, using
 * memcpy so that no object is read through a pointer of another type.
 */
#include "dsp/parts/midi/MidiEventRecord.h"

#include <algorithm>

namespace Vantor::Q6Z {

float MidiEventRecord::bendAmount() const noexcept {
    float amount = 0.0f;
    std::memcpy(&amount, &transposition, sizeof amount);
    return amount;
}

void MidiEventRecord::setBendAmount(float amount) noexcept {
    std::memcpy(&transposition, &amount, sizeof amount);
}

// Null bytes give an all-zero record, and a larger size still copies only 20.
MidiEventRecord MidiEventRecord::fromBytes(const void* bytes, std::size_t size) noexcept {
    MidiEventRecord record;
    record.gain = 0.0f; // every byte past the copied ones is zero
    if (bytes != nullptr)
        std::memcpy(static_cast<void*>(&record), bytes, std::min(size, kCommonSize));
    return record;
}

} // namespace Vantor::Q6Z

/*
 * Picks the octave version for a note and swaps published sets, freeing the old one once unread.
 */
#include "engine/modules/oscillators/MemorySampleSet.h"

namespace Dvk::Osc {

const MemorySampleVersion* MemorySampleSet::selectForNote(int32_t note, bool customBaseKey, float& ratio,
                                                          int32_t& key) const noexcept {
    if (versions.empty())
        return nullptr;
    const int64_t shift = customBaseKey ? baseKey - versions[0].rootNote : 0;
    const auto d = static_cast<int32_t>(shift < -1000 ? -1000 : (shift > 1000 ? 1000 : shift));
    ratio = 1.0f;
    key = versions[0].rootNote + d;
    size_t i = 0;
    // With roots 60, 72 and 84 and no shift, note 72 stays on entry 0; note 73 takes entry 1,
    // ratio 0.5.
    while (i + 1 < versions.size() && note > versions[i + 1].rootNote + d) {
        ++i;
        key = versions[i].rootNote + d;
        ratio *= 0.5f;
    }
    return &versions[i];
}

void MemorySampleSetSlot::publish(std::unique_ptr<MemorySampleSet> next) {
    if (next)
        next->generation = nextGeneration++;
    MemorySampleSet* previous = current.exchange(next.release());
    // Must follow the exchange: readers arriving later load the new pointer.
    readers.waitForReaders();
    delete previous;
}

} // namespace Dvk::Osc

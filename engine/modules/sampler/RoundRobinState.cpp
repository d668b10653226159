/*
 * Decides which regions of a round-robin group may sound and moves the group's turn on. Records
 * are keyed by group name: counting fills them, accepting a region marks its group used, and
 * advancing clears that mark. The position therefore stays fixed while the regions of one note are
 * tested, and moves once however many were accepted.
 */
#include "engine/modules/sampler/RoundRobinState.h"

#include "dsp/core/kernels/EngineRandom.h"
#include "engine/modules/sampler/MultiSample.h"

namespace Dvk::Sampler {

void RoundRobinState::countGroups(Records& records, const MultiSample& multiSample) {
    // Drops the old positions too, so every group starts again at 0.
    records.clear();
    const MultiSample::RegionReader reader(multiSample);
    for (const std::shared_ptr<Region>& region : reader.regions())
        if (region->hasRoundRobinGroup())
            ++records[region->roundRobinGroup].count;
}

bool RoundRobinState::acceptsRegion(Records& records, const Region& region, const MultiSample& multiSample) noexcept {
    if (!region.hasRoundRobinGroup())
        return true;
    int32_t mode = 0;
    if (!multiSample.roundRobins.getMode(region.roundRobinGroup, mode) || mode == 0)
        return true;
    const auto found = records.find(region.roundRobinGroup);
    if (found == records.end() || region.getRoundRobinIndex() != found->second.current)
        return false;
    found->second.used = true;
    return true;
}

void RoundRobinState::advanceTriggered(Records& records, const MultiSample& multiSample) noexcept {
    for (auto& [name, record] : records) {
        if (!record.used)
            continue;
        record.used = false;
        record.last = record.current;
        int32_t mode = 0;
        // A name missing from the list leaves mode at 0, and advance then keeps the position.
        multiSample.roundRobins.getMode(name, mode);
        record.advance(mode);
    }
}

void RoundRobinState::advance(int32_t mode) noexcept {
    if (count <= 0)
        return;
    switch (mode) {
    case 1:
        current = (current + 1) % count;
        break;
    case 2:
        // Adding count first avoids a negative remainder: with count 3, 0 goes to 2.
        current = (count + current - 1) % count;
        break;
    case 3:
        // At 0 going down the direction turns up, at count - 1 going up it turns down; then one
        // step in the direction.
        if (current == 0 && !pingPongUp)
            pingPongUp = true;
        else if (pingPongUp && current + 1 == count)
            pingPongUp = false;
        // With count 1 the direction flips at each call and the modulo keeps current at 0.
        current = pingPongUp ? (current + 1) % count : (current + count - 1) % count;
        break;
    case 4:
        current = static_cast<int32_t>(Halvern::Dsp::randomIndex(static_cast<uint32_t>(count)));
        break;
    default:
        break;
    }
}

} // namespace Dvk::Sampler

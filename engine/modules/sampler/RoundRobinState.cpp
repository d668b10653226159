#include "engine/modules/sampler/RoundRobinState.h"

#include "engine/modules/sampler/MultiSample.h"

namespace Dvk::Sampler {

void RoundRobinState::countGroups(Records& records, const MultiSample& multiSample) {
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
    if (found == records.end() || region.getRoundRobinIndex() != found->second.next)
        return false;
    found->second.triggered = true;
    return true;
}

void RoundRobinState::advanceTriggered(Records& records, const MultiSample& multiSample) noexcept {
    for (auto& [name, record] : records) {
        if (!record.triggered)
            continue;
        record.triggered = false;
        record.current = record.next;
        int32_t mode = 0;
        multiSample.roundRobins.getMode(name, mode);
        record.advance(mode);
    }
}

void RoundRobinState::advance(int32_t mode) noexcept {
    if (count <= 0)
        return;
    switch (mode) {
    case 1:
        next = (current + 1) % count;
        break;
    case 2:
        next = (current + count - 1) % count;
        break;
    case 3:
        if (current == 0 && !upward)
            upward = true;
        else if (upward && current + 1 == count)
            upward = false;
        next = upward ? (current + 1) % count : (current + count - 1) % count;
        break;
    case 4:
        next = static_cast<int32_t>(Dvk::randomIndex(static_cast<uint32_t>(count)));
        break;
    default:
        break;
    }
}

} // namespace Dvk::Sampler

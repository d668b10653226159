// Region selection of the sampler module (SamplerEngine.h): key and velocity ranges, trigger
// mode, round robin and the velocity and key crossfades.

#include <algorithm>

#include "engine/modules/sampler/SamplerEngine.h"

namespace Dvk::Sampler {

namespace {

// Partly overlapping ranges (one starts strictly inside the other and ends strictly beyond):
// the upper region's gain takes c^2 and the lower's 1 - c^2, c a smooth step over the overlap.
void crossfadePair(float& gainA, float& gainB, int32_t lowA, int32_t highA, int32_t lowB, int32_t highB,
                   int32_t x) noexcept {
    const bool aLower = lowA < lowB;
    const int32_t loLow = aLower ? lowA : lowB;
    const int32_t loHigh = aLower ? highA : highB;
    const int32_t hiLow = aLower ? lowB : lowA;
    const int32_t hiHigh = aLower ? highB : highA;
    if (!(loLow < hiLow && hiLow <= loHigh && loHigh < hiHigh) || loHigh == hiLow)
        return;
    const float t = static_cast<float>(x - hiLow) / static_cast<float>(loHigh - hiLow);
    const float c = 0.5f * t * (3.0f - t * t);
    float& hiGain = aLower ? gainB : gainA;
    float& loGain = aLower ? gainA : gainB;
    hiGain *= c * c;
    loGain *= 1.0f - c * c;
}

} // namespace

const Engine::Selection& Engine::selectRegions(const Installed& current, const MultiSample::RegionReader& regions,
                                               int32_t key, int32_t velocity, int32_t mode) noexcept {
    regionSelection.clear();
    const MultiSample& multisample = *current.multisample;
    RoundRobinState::Records& records = current.roundRobins;
    key = std::clamp(key, 0, 127);
    velocity = std::clamp(velocity, 0, 127);
    // The crossfades below and the caller read the selected regions after the walk: the
    // caller's reader keeps them alive for all of it.
    for (const std::shared_ptr<Region>& region : regions.regions()) {
        const bool triggerMatches = mode == kRelease ? region->trigger == kRelease
                                                     : (region->trigger == 0 || region->trigger == mode);
        if (!triggerMatches || !region->contains(key, velocity))
            continue;
        if (!RoundRobinState::acceptsRegion(records, *region, multisample))
            continue;
        if (regionSelection.size() >= regionSelection.capacity())
            break;  // never grows on the audio thread
        regionSelection.emplace_back(region.get(), multisample.gain);
    }
    RoundRobinState::advanceTriggered(records, multisample);
    const size_t n = regionSelection.size();
    if (multisample.crossfadeVelocities) {
        for (size_t a = 0; a < n; ++a)
            for (size_t b = a + 1; b < n; ++b) {
                const Region& ra = *regionSelection[a].first;
                const Region& rb = *regionSelection[b].first;
                crossfadePair(regionSelection[a].second, regionSelection[b].second, ra.lowVelocity, ra.highVelocity,
                              rb.lowVelocity, rb.highVelocity, velocity);
            }
    }
    if (multisample.crossfadeNotes) {
        for (size_t a = 0; a < n; ++a)
            for (size_t b = a + 1; b < n; ++b) {
                const Region& ra = *regionSelection[a].first;
                const Region& rb = *regionSelection[b].first;
                crossfadePair(regionSelection[a].second, regionSelection[b].second, ra.lowNote, ra.highNote,
                              rb.lowNote, rb.highNote, key);
            }
    }
    return regionSelection;
}

} // namespace Dvk::Sampler

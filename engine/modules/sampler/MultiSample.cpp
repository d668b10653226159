/*
 * Holds the regions of a multisample behind an atomic pointer and edits them by copy: a change
 * duplicates the vector of shared pointers, alters the duplicate and hands it to publish(). Adding
 * and removing then refresh what is derived from the list, namely the release flag and the
 * round-robin indices. Walks over the list go through a RegionReader, while the index lookups load
 * the pointer directly. Sample loading and releasing are passes over the same list, tied together
 * by samplesLoaded.
 */
#include "engine/modules/sampler/MultiSample.h"
#include "engine/modules/sampledata/SampleGain.h"

#include <cmath>
#include <stdexcept>

#include "engine/modules/sampler/RegionLoadCache.h"
#include "framework/core/LogLines.h"

namespace Dvk::Sampler {

RoundRobinList::~RoundRobinList() = default;

void RoundRobinList::set(const std::string& name, int32_t mode) {
    auto found = groups.find(name);
    if (found == groups.end()) {
        groups.emplace(name, mode);
    } else {
        if (name == "None")
            return;
        found->second = mode;
    }
    changed = true;
}

bool RoundRobinList::getMode(const std::string& name, int32_t& mode) const noexcept {
    const auto found = groups.find(name);
    mode = found != groups.end() ? found->second : 0;
    return found != groups.end();
}

// Starts with an allocated empty array, so the methods here can dereference the pointer without a
// null check.
MultiSample::MultiSample(const ProjectServices* owner) : project(owner), regions(new RegionArray()) {}

MultiSample::MultiSample(const ProjectServices* owner, const Region& region) : MultiSample(owner) {
    // Editing the live array directly is fine only here: the object is still being constructed, so
    // no reader can exist yet.
    regions.load()->push_back(std::make_shared<Region>(region));
    path = region.samplePath;
    hasReleaseRegions = region.trigger == 1;
}

// clear() drops the preloaded heads and swaps in an empty array once readers have left; that last
// array is what remains to be deleted.
MultiSample::~MultiSample() {
    clear();
    delete regions.exchange(nullptr);
}

// The order matters: after the exchange new readers get the new array, so the wait concerns only
// those that may still hold the old one. The caller must not hold a RegionReader itself, or it
// would wait for its own scope to end.
void MultiSample::publish(RegionArray* next) {
    RegionArray* previous = regions.exchange(next);
    readers.waitForReaders();
    delete previous;
}

size_t MultiSample::getNumRegions() const {
    return regions.load()->size();
}

std::shared_ptr<Region> MultiSample::getRegion(size_t index) const {
    const RegionArray& array = *regions.load();
    return index < array.size() ? array[index] : nullptr;
}

// The setters below change the shared Region in place through this reference; no new array is
// published.
Region& MultiSample::regionAt(size_t index) {
    return *regions.load()->at(index);
}

void MultiSample::loadSamples(Engine* engine, bool memoryMode) {
    samplesPending = 0;
    RegionLoadCache cache;
    const RegionReader reader(*this);
    for (const std::shared_ptr<Region>& region : reader.regions()) {
        region->loadSample(project, engine, memoryMode, &cache);
        const InMemorySampleData::Ptr data = region->getSampleData();
        // samplesPending is a flag, not a count: one region whose data exists but is not loaded
        // yet sets it to 1. Regions without sample data do not count as pending.
        if (data && !data->isLoaded())
            samplesPending = 1;
    }
    samplesLoaded = true;
}

void MultiSample::releasePreloaded() {
    if (!samplesLoaded)
        return;
    // Cleared before the walk, so a second call returns early until loadSamples() runs again.
    samplesLoaded = false;
    const RegionReader reader(*this);
    for (const std::shared_ptr<Region>& region : reader.regions())
        region->releasePreloadedHead();
}

bool MultiSample::addRegion(const Region& region, Engine* engine, bool memoryMode) {
    if (getNumRegions() >= kMaxRegions) {
        Halvern::logProblem(path.empty() ? std::string("multisample") : path,
                            "already holds " + std::to_string(kMaxRegions) + " regions; no region added");
        return false;
    }
    auto next = std::make_unique<RegionArray>(*regions.load());
    auto copy = std::make_shared<Region>(region);
    // The copy loads its sample before it is published, so readers do not meet a region that has
    // yet to attempt loading. Until then the unique_ptr owns the new array, and an exception
    // leaves the current list untouched.
    copy->loadSample(project, engine, memoryMode);
    next->push_back(copy);
    publish(next.release());
    changed = true;
    hasReleaseRegions = hasReleaseRegions || copy->trigger == 1;
    // Appending leaves earlier positions as they were, so a renumbering is needed only when the
    // new region belongs to a group.
    if (copy->hasRoundRobinGroup())
        assignRoundRobinIndices();
    return true;
}

void MultiSample::removeRegion(size_t index) {
    const RegionArray& current = *regions.load();
    if (index >= current.size())
        return;
    auto next = std::make_unique<RegionArray>(current);
    next->erase(next->begin() + static_cast<std::ptrdiff_t>(index));
    // This frees the array that `current` refers to, so `current` must not be used from here on.
    publish(next.release());
    changed = true;
    updateReleaseRegions();
    assignRoundRobinIndices();
}

bool MultiSample::replaceRegion(size_t index, std::shared_ptr<Region> region) {
    const RegionArray& current = *regions.load();
    // A null region is refused because walks over the list dereference each entry unchecked.
    if (index >= current.size() || !region)
        return false;
    auto next = std::make_unique<RegionArray>(current);
    (*next)[index] = std::move(region);
    publish(next.release());
    return true;
}

void MultiSample::setRegionNoteRange(size_t index, MIDINote low, MIDINote high) {
    regionAt(index).setNoteRange(low, high);
}

void MultiSample::setRegionVelocityRange(size_t index, MIDIVelocity low, MIDIVelocity high) {
    regionAt(index).setVelocityRange(low, high);
}

void MultiSample::setRegionLowNote(size_t index, MIDINote value) { regionAt(index).setLowNote(value); }
void MultiSample::setRegionHighNote(size_t index, MIDINote value) { regionAt(index).setHighNote(value); }
void MultiSample::setRegionLowVelocity(size_t index, MIDIVelocity value) { regionAt(index).setLowVelocity(value); }
void MultiSample::setRegionHighVelocity(size_t index, MIDIVelocity value) { regionAt(index).setHighVelocity(value); }

void MultiSample::setGainDB(float value) {
    // Stored as given; what plays is bounded where the gains meet (SampleGain.h).
    if (!isUsableGainDb(value))
        return;
    gainDB = value;
    gain = gainOfDecibels(gainDB);
}

uint64_t MultiSample::getSampleMemorySize() const {
    uint64_t bits = 0;
    const RegionReader reader(*this);
    for (const std::shared_ptr<Region>& region : reader.regions()) {
        const SampleMetaData* metaData = region->getMetaData();
        if (metaData == nullptr || metaData->frames <= 0)
            continue;
        // Widened before multiplying because the product can pass 32 bits: 24 bits x 2 channels x
        // 100,000,000 frames is 4,800,000,000. A sample used by two regions is counted twice.
        bits += uint64_t(metaData->bitsPerSample) * uint64_t(metaData->channels) * uint64_t(metaData->frames);
    }
    return bits;
}

void MultiSample::clear() {
    path.clear();
    // Must precede publish(), since it walks the regions that are about to leave the list.
    releasePreloaded();
    publish(new RegionArray());
    roundRobins.groups.clear();
    changed = true;
    roundRobins.changed = true;
    hasReleaseRegions = false;
    crossfadeVelocities = false;
    crossfadeNotes = false;
    samplesLoaded = false;
}

void MultiSample::updateReleaseRegions() {
    // Collected in a local and stored once, so a voice reading the flag during the walk does not
    // see a passing false.
    bool found = false;
    const RegionReader reader(*this);
    for (const std::shared_ptr<Region>& region : reader.regions())
        found = found || region->trigger == 1;
    hasReleaseRegions = found;
}

void MultiSample::assignRoundRobinIndices() {
    std::map<std::string, int32_t> counters;
    const RegionReader reader(*this);
    for (const std::shared_ptr<Region>& region : reader.regions()) {
        if (!region->hasRoundRobinGroup())
            continue;
        // A group's counter starts at 0 on first use. Regions in groups A, B, A get indices 0, 0,
        // 1; removing the first leaves B, A with 0, 0.
        int32_t& counter = counters[region->roundRobinGroup];
        region->setRoundRobinIndex(counter++);
    }
}

} // namespace Dvk::Sampler

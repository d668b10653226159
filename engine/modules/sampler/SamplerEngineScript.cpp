// The sampler's script members: the multisample by name, region start and end points, getting,
// adding and auditioning regions, and the race-free region edit they are built on.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "engine/model/InstrumentServices.h"
#include "engine/modules/sampler/SamplerEngine.h"
#include "engine/project/ProjectServices.h"
#include "engine/project/SampleFileContent.h"

namespace Dvk::Sampler {

namespace {

// The last element of the path without its extension.
std::string fileStem(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

// The index of the slice position nearest to the value; the earlier one on a tie.
int32_t nearestSlice(const std::vector<int32_t>& positions, int32_t value) {
    int32_t best = 0;
    int64_t bestDistance = -1;
    for (size_t i = 0; i < positions.size(); ++i) {
        const int64_t distance = std::llabs(static_cast<int64_t>(positions[i]) - value);
        if (bestDistance < 0 || distance < bestDistance) {
            best = static_cast<int32_t>(i);
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

std::string Engine::getScriptMultisample() const {
    return fileStem(getMultisampleName());
}

void Engine::setScriptMultisample(const std::string& text) {
    std::string name = text;
    if (const SampleFileContent* content = contentForPath(name))
        loadMultisample(content, name);
}

int32_t Engine::getNumRegions() const {
    const MultiSample* multisample = getMultisample();
    return multisample != nullptr ? static_cast<int32_t>(multisample->getNumRegions()) : 0;
}

std::pair<int32_t, int32_t> Engine::getPlayRange(int32_t index) const {
    const MultiSample* multisample = getMultisample();
    const std::shared_ptr<Region> region =
        multisample != nullptr ? multisample->getRegion(static_cast<uint32_t>(index)) : nullptr;
    if (!region || region->getMetaData() == nullptr)
        return {0, 0};
    int32_t start = 0;
    int32_t end = 0;
    region->getPlayRange(region->getMetaData(), start, end);
    return {start, end};
}

int32_t Engine::getSampleStart(int32_t index) const { return getPlayRange(index).first; }

int32_t Engine::getSampleEnd(int32_t index) const { return getPlayRange(index).second; }

void Engine::setSampleStart(int32_t index, int32_t value) {
    editRegion(static_cast<uint32_t>(index), [value](Region& region) {
        const SampleMetaData* meta = region.getMetaData();
        if (meta == nullptr)
            return;
        if (meta->sliced) {
            region.startSlice = nearestSlice(meta->slices, value);
            region.modified = true;
        } else {
            region.setStart(value);
        }
    });
}

void Engine::setSampleEnd(int32_t index, int32_t value) {
    editRegion(static_cast<uint32_t>(index), [value](Region& region) {
        const SampleMetaData* meta = region.getMetaData();
        if (meta == nullptr)
            return;
        if (meta->sliced) {
            region.endSlice = nearestSlice(meta->slices, value);
            region.modified = true;
        } else {
            region.setEnd(value);
        }
    });
}

Region* Engine::getScriptRegion(int32_t index) {
    const MultiSample* multisample = getMultisample();
    std::shared_ptr<Region> region =
        multisample != nullptr ? multisample->getRegion(static_cast<uint32_t>(index)) : nullptr;
    if (!region)
        throw std::out_of_range("region index " + std::to_string(index) + " is outside the region list");
    Region* address = region.get();
    if (std::find(scriptRegions.begin(), scriptRegions.end(), region) == scriptRegions.end()) {
        region->scriptOwner = this;
        scriptRegions.push_back(std::move(region));
    }
    return address;
}

Region* Engine::addScriptRegion() {
    MultiSample* multisample = getMultisample();
    if (multisample == nullptr)
        throw std::out_of_range("the sampler has no multisample to add a region to");
    const size_t before = multisample->getNumRegions();
    // Keys and velocities 0..127, no loop, no root-key override, centre pan, 0 dB.
    const Region defaults(MIDINote(0), MIDINote(127), MIDIVelocity(0), MIDIVelocity(127), nullptr);
    multisample->addRegion(defaults, this, !settings->streaming.load());
    if (multisample->getNumRegions() != before + 1)
        throw std::out_of_range("the region could not be added");
    recountRoundRobins();
    return getScriptRegion(static_cast<int32_t>(before));
}

void Engine::audition(int32_t index) {
    int32_t key = -1;
    int32_t velocity = 0;
    editRegion(static_cast<uint32_t>(index), [&](Region& region) {
        const SampleMetaData* meta = region.getMetaData();
        if (meta == nullptr)
            return;
        region.loopIndex = -1;
        region.transpose = 0;
        region.modified = true;
        region.setStart(0);
        region.setEnd(0);
        region.fineTune = 0;
        region.modified = true;
        // In memory the whole sample is held already and the region keeps start and end 0 (it
        // plays to the sample's end); a streamed region reloads its head for the new start.
        if (!settings->streaming.load())
            region.needsReload = false;
        key = meta->rootNote;
        velocity = region.highVelocity;
    });
    LayerServices* layer = getLayer();
    if (key < 0 || layer == nullptr)
        return;
    // Note-on on the first channel; no note-off follows.
    const uint32_t message = 0x90u | (static_cast<uint32_t>(key & 0x7F) << 8) |
                             (static_cast<uint32_t>(velocity & 0x7F) << 16);
    layer->postMidiInput(message);
}

void Engine::editRegion(size_t index, const std::function<void(Region&)>& edit) {
    MultiSample* multisample = getMultisample();
    const std::shared_ptr<Region> original = multisample != nullptr ? multisample->getRegion(index) : nullptr;
    if (!original)
        return;
    // The stand-in plays what the region played until now, on the same sample data.
    auto standIn = std::make_shared<Region>(*original);
    standIn->setSampleData(original->getSampleData());
    standIn->setPreloadedHead(original->getPreloadedHead());
    standIn->setRoundRobinIndex(original->getRoundRobinIndex());
    standIn->modified = original->modified;
    multisample->replaceRegion(index, standIn);
    // Note starts read region fields inside the module's reader scope: once the readers that
    // could have found the original left, nothing reads it until it is published again.
    multisampleReaders.waitForReaders();
    edit(*original);
    if (original->needsReload)
        original->loadSample(getProject(), this, !settings->streaming.load());
    multisample->replaceRegion(index, original);
    multisampleReaders.waitForReaders();
    // The stand-in's last references to the sample data go here, on the main thread.
}

void Engine::editRegion(Region& region, const std::function<void(Region&)>& edit) {
    const MultiSample* multisample = getMultisample();
    const size_t count = multisample != nullptr ? multisample->getNumRegions() : 0;
    for (size_t i = 0; i < count; ++i)
        if (multisample->getRegion(i).get() == &region) {
            editRegion(i, edit);
            return;
        }
    edit(region);
}

void Engine::recountRoundRobins() {
    Installed* current = installed.load(std::memory_order_acquire);
    if (current == nullptr)
        return;
    auto next = std::make_unique<Installed>();
    // Both records own the multisample until the old one is let go below.
    next->multisample.reset(current->multisample.get());
    RoundRobinState::countGroups(next->roundRobins, *next->multisample);
    Installed* previous = installed.exchange(next.release());
    multisampleReaders.waitForReaders();
    [[maybe_unused]] MultiSample* shared = previous->multisample.release();
    delete previous;
}

} // namespace Dvk::Sampler

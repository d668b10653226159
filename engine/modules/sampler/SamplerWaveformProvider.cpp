/*
 * Refreshes the held waveform from the first region of the current multisample, then runs the base
 * class's update whether or not a new sample was loaded.
 */
#include "engine/modules/sampler/SamplerWaveformProvider.h"

#include "engine/modules/sampler/SamplerEngine.h"
#include "engine/project/SampleFileContent.h"

namespace Dvk::Sampler {

SamplerWaveformProvider::~SamplerWaveformProvider() = default;

void SamplerWaveformProvider::update() {
    const MultiSample* multisample = module.getMultisample();
    std::shared_ptr<Region> first = multisample != nullptr ? multisample->getRegion(0) : nullptr;
    if (first && first->getContent() != nullptr && first->getMetaData() != nullptr) {
        // The move empties `first`, so the load below has to go through `region`.
        region = std::move(first);
        load(region->getContent()->getContentFileSystem(), region->getMetaData());
    }
    RawSampleProvider::update();
}

} // namespace Dvk::Sampler

#pragma once
// Dvk::Sampler::SamplerWaveformProvider: the sampler's one waveform for the editor's displays,
// the whole sample of the first region of the installed multisample. `update` (called by a
// display when the module's `waveformVersion` moved, that is after each install) reads that
// sample again; an empty multisample, or a first region without a content or metadata (left to
// this provider: nothing to read it from), keeps what the provider already holds.
//
// Threading: created, updated and read on the main thread. The module must outlive it.

#include <memory>

#include "engine/modules/sampledata/RawSampleProvider.h"

namespace Dvk::Sampler {

class Engine;
class Region;

class SamplerWaveformProvider : public RawSampleProvider {
public:
    explicit SamplerWaveformProvider(Engine& module) : module(module) {}
    ~SamplerWaveformProvider() override;

    void update() override;

private:
    Engine& module;
    // The region whose sample is held.
    std::shared_ptr<Region> region;
};

} // namespace Dvk::Sampler

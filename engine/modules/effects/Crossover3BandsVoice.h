#pragma once
// Dvk::Crossover3BandsEffect::Voice: the split of one note (or of the shared voice); the band
// chains, the solo and the mix are CrossoverEffect::BandVoice's.
//
// Threading: audio thread (built by the voice manager on the main thread).

#include <cstdint>

#include "dsp/core/kernels/ThreeBandSplitter.h"
#include "engine/modules/effects/Crossover3BandsEffect.h"
#include "engine/modules/effects/CrossoverBandVoice.h"

namespace Dvk {

class Crossover3BandsEffect::Voice : public CrossoverEffect::BandVoice {
public:
    explicit Voice(Crossover3BandsEffect* owner) : BandVoice(owner), module(owner) {}

    void handleParameterChange(int32_t index, float value) noexcept override;
    const Halvern::Dsp::ThreeBandSplitter& getSplitter() const noexcept { return splitter; }

protected:
    void updateCrossovers() noexcept override;
    void flagAllCrossovers() noexcept override { lowChanged = highChanged = true; }
    void split(float* const* inputs, int32_t offset, int32_t count, float* const* bands) noexcept override;
    void clearSplit() noexcept override { splitter.reset(); }

private:
    Crossover3BandsEffect* module;
    Halvern::Dsp::ThreeBandSplitter splitter;
    bool lowChanged = false;
    bool highChanged = false;
};

} // namespace Dvk

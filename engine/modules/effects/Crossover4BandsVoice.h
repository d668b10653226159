#pragma once
// Dvk::Crossover4BandsEffect::Voice: the split of one note (or of the shared voice); the band
// chains, the solo and the mix are CrossoverEffect::BandVoice's.
//
// Threading: audio thread (built by the voice manager on the main thread).

#include <cstdint>

#include "dsp/core/kernels/CrossoverStage.h"
#include "engine/modules/effects/Crossover4BandsEffect.h"
#include "engine/modules/effects/CrossoverBandVoice.h"

namespace Dvk {

class alignas(32) Crossover4BandsEffect::Voice : public CrossoverEffect::BandVoice {
public:
    explicit Voice(Crossover4BandsEffect* owner) : BandVoice(owner), module(owner) {}

    void handleParameterChange(int32_t index, float value) noexcept override;
    const Halvern::Dsp::CrossoverStage& getStage(Stage stage) const noexcept { return stages[stage]; }

protected:
    void updateCrossovers() noexcept override;
    void flagAllCrossovers() noexcept override { lowChanged = midChanged = hiChanged = true; }
    void split(float* const* inputs, int32_t offset, int32_t count, float* const* bands) noexcept override;
    void clearSplit() noexcept override;

private:
    Crossover4BandsEffect* module;
    Halvern::Dsp::CrossoverStage stages[kNumStages];
    bool lowChanged = false;
    bool midChanged = false;
    bool hiChanged = false;
};

} // namespace Dvk

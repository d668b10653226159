#pragma once
// Dvk::CrossoverEffect::BandVoice: the part of every crossover voice after the split.
//
// Threading: audio thread (built by the voice manager on the main thread).

#include <cstdint>

#include "engine/model/MacroVoice.h"
#include "engine/modules/effects/CrossoverEffect.h"

namespace Dvk {

// The voice of every crossover: the split of its kind (`split`), then each band through its
// chain's voice in place, the solo and the dry/wet mix of the sum:
//   out = (((band1 + band2) + band3) + band4 - in) x wet + in.
// A silenced band contributes zero and its chain does not run; a band whose chain has no voice
// here, or whose chain is bypassed, stays as split (a bypassed chain that processes while
// bypassed gets its bypassed processing). The kind's coefficients are recomputed at the start of
// a render, only for the crossovers whose parameter changed (`updateCrossovers`).
class CrossoverEffect::BandVoice : public MacroVoice<DvkPlugin::DvkVoice> {
public:
    explicit BandVoice(CrossoverEffect* owner);

    bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    // "Soloed Band"; the kinds handle their crossover parameters first.
    void handleParameterChange(int32_t index, float value) noexcept override;
    // Every crossover flagged, then the base (which clears the split around the parameters).
    void applyAllParameters() noexcept override;
    // The end of every start (and around applyAllParameters): the split state is cleared.
    void updateVoice() noexcept override { clearSplit(); }

    LayerServices* getLayer() const noexcept override { return crossover->getLayer(); }
    EffectsStack* getEffectRack() const noexcept override { return &crossover->getBandRack(); }
    DvkPlugin::DvkVoice* asVoice() noexcept override { return this; }

    int32_t getSoloIndex() const noexcept { return soloIndex; }

protected:
    // Recomputes the coefficients of the crossovers flagged since the last render (clears the
    // flags). Audio thread.
    virtual void updateCrossovers() noexcept = 0;
    virtual void flagAllCrossovers() noexcept = 0;
    // Splits `count` frames of the inputs from `offset` into the band pairs: band k's left and
    // right at bands[2k] and bands[2k + 1], from index 0.
    virtual void split(float* const* inputs, int32_t offset, int32_t count, float* const* bands) noexcept = 0;
    virtual void clearSplit() noexcept = 0;

    // The voice's value of a parameter, 0 when it holds no such value.
    float heldValue(int32_t index) const noexcept {
        return getNumModulationValues() > index ? getModulationValue(index) : 0.0f;
    }

    CrossoverEffect* crossover;

private:
    // The voice started for this voice by a band's chain, or none. Looked up among the effect
    // children at each render rather than kept from onChildStarted: a child freed or destroyed
    // by its chain can then never be reached through a stale pointer.
    DvkPlugin::DvkVoice* chainVoice(const DvkPlugin* chain) const noexcept;
    void runBand(int32_t band, DvkPlugin::DvkVoice* voice, float** pair, int32_t count) noexcept;

    int32_t soloIndex = 0;
};

} // namespace Dvk

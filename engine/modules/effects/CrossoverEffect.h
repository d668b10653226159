#pragma once
// Dvk::CrossoverEffect: the shared body of the crossover effects (Crossover2BandsEffect,
// Crossover3BandsEffect, Crossover4BandsEffect). Each splits stereo into two to four frequency
// bands, runs each band through an effect chain of its own and sums the bands again; "Dry/Wet"
// (unsmoothed) mixes the sum with the input, and the last parameter, "Soloed Band", keeps one
// band alone (0 "OFF" keeps all; band k at round(value x bands)).
//
// The band chains are the module's fixed child chains (ChildChainsEffect.h: lifecycle, state,
// buffers), one per band in band order: uids "<uid><suffix>", instance names "<Band> Processor".
// The crossovers also hand a new rate to the chains' effects that want it.
//
// Each kind adds its parameters, its settings and its voice (CrossoverEffect::BandVoice,
// CrossoverBandVoice.h, does the band chains, the solo and the mix; the kind's voice the split).
//
// Threading: see ChildChainsEffect.h; the settings are atomics written on the main thread and
// read by the voices.

#include <cstdint>
#include <string>

#include "engine/modules/effects/ChildChainsEffect.h"

namespace Dvk {

class CrossoverEffect : public ChildChainsEffect {
public:
    class BandVoice;

    // One band: the key of its chain's state, the suffix of its chain's uid, its chain's name.
    using Band = ChildChain;
    static constexpr int32_t kMaxBands = kMaxChains;

    // The coefficients follow the processing rate: the voices always hear of a new rate (the
    // base's applyAllParameters), and so do the chains' effects that want it.
    bool voicesNeedSampleRateRefresh() const override { return true; }
    void setSampleRate(float rate) override;

    int32_t getNumBands() const noexcept { return getNumChains(); }
    const Band& getBand(int32_t band) const noexcept { return getChildChain(band); }
    // The chain of a band (0 the lowest), or none after detach or outside the bands.
    ParallelEffectChain* getBandChain(int32_t band) const noexcept { return getChain(band); }
    EffectsStack& getBandRack() noexcept { return getChainRack(); }
    Halvern::IBlockSizeBuffers& getBandBuffers() noexcept { return getChainBuffers(); }
    // "Soloed Band" follows the kind's crossover parameters: index 5 + bands - 1.
    int32_t getSoloParameter() const noexcept { return kFirstEffectParameter + getNumBands() - 1; }

    // The soloed band of a "Soloed Band" value: trunc(value x bands + 0.5), held to 0 .. bands.
    static int32_t soloIndexOf(float value, int32_t bands) noexcept {
        const float x = value * static_cast<float>(bands) + 0.5f;
        if (!(x >= 1.0f))
            return 0;  // also NaN
        return x >= static_cast<float>(bands) ? bands : static_cast<int32_t>(x);
    }
    // The choice index of a "Soloed Band" value for N bands (the parameter tables' map).
    template <int32_t N>
    static float soloChoice(float value) noexcept {
        return static_cast<float>(soloIndexOf(value, N));
    }
    // The text of a crossover frequency: "999 Hz", "1000 Hz" (999.6), "1.00 kHz".
    static std::string frequencyText(float hertz);

protected:
    using ChildChainsEffect::ChildChainsEffect;
};

} // namespace Dvk

#pragma once
// Dvk::CrossoverEffect: the shared body of the crossover effects (Crossover2BandsEffect,
// Crossover3BandsEffect, Crossover4BandsEffect). Each splits stereo into two to four frequency
// bands, runs each band through an effect chain of its own and sums the bands again; "Dry/Wet"
// (unsmoothed) mixes the sum with the input, and the last parameter, "Soloed Band", keeps one
// band alone (0 "OFF" keeps all; band k at round(value x bands)).
//
// The band chains are fixed children, created with the module and owned by its band rack in
// band order: uids "<uid><suffix>", instance names "<Band> Processor". The module forwards its
// lifecycle to them (refresh, the rate and the block size, layer and instrument, processing
// level, voice rebuilds, sealing, contextual state, value sync, MIDI), so that the chains always
// run at the crossover's processing level.
//
// State: the module's plus one object per band under the band's key, each chain's complete
// module state. Loading announces every chain as removed (each answers by asking for the
// removal of all its children), then loads each chain: a missing key, or one of another kind,
// gives an empty chain and the other bands load all the same.
//
// Each kind adds its parameters, its settings and its voice (CrossoverEffect::BandVoice,
// CrossoverBandVoice.h, does the band chains, the solo and the mix; the kind's voice the split).
//
// Threading: built, started, sized and loaded on the main thread. The voices render on the
// audio thread into the module's band buffers, sized on the main thread before processing (a
// longer render is processed in buffer-sized pieces); the band rack is read under its reader
// count; the settings are atomics written on the main thread and read by the voices.

#include <picojson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/DvkEffectsStack.h"
#include "framework/core/IBlockSizeBuffers.h"

namespace Dvk {

class ParallelEffectChain;

class CrossoverEffect : public DvkEffect {
public:
    class BandVoice;

    // One band: the key of its chain's state, the suffix of its chain's uid, its chain's name.
    struct Band {
        std::string_view key;
        std::string_view suffix;
        std::string_view instanceName;
    };
    static constexpr int32_t kMaxBands = 4;

    ~CrossoverEffect() override;

    // One voice for the whole module: not offered per voice.
    bool allowsPerVoiceProcessing() const noexcept { return false; }

    // The band buffers are sized, the chains started (rack order), then the base.
    void start() override;
    // The base, then the chains.
    void stop() override;
    // Disposes every chain, then the base; no band chain is left afterwards.
    void detach() override;
    void refresh() noexcept override;
    void setLayer(LayerServices* layer) override;
    void setInstrument(InstrumentServices* instrument) override;
    void setSealed(bool on);
    void setProcessingLevelRaw(uint8_t level) override;
    void rebuildVoices(bool notify, bool updateContext) override;
    void updateContextualState() override;
    void syncModulatedValues(bool keepVoices) override;
    // The coefficients follow the processing rate: the voices always hear of a new rate (the
    // base's applyAllParameters), and so do the chains' effects that want it.
    bool voicesNeedSampleRateRefresh() const override { return true; }
    void setSampleRate(float rate) override;
    void setBlockSize(int32_t frames) override;
    void processMidiEvent(const uint8_t* bytes) noexcept override;

    void getProgramState(picojson::value& object, bool forState) override;
    bool setProgramState(const picojson::value& value, bool fullState) override;

    int32_t getNumBands() const noexcept { return numBands; }
    const Band& getBand(int32_t band) const noexcept { return bands[band]; }
    // The chain of a band (0 the lowest), or none after detach or outside the bands.
    ParallelEffectChain* getBandChain(int32_t band) const noexcept {
        return band >= 0 && band < numBands ? chains[band] : nullptr;
    }
    EffectsStack& getBandRack() noexcept { return bandRack; }
    Halvern::IBlockSizeBuffers& getBandBuffers() noexcept { return bandBuffers; }
    // "Soloed Band" follows the kind's crossover parameters: index 5 + bands - 1.
    int32_t getSoloParameter() const noexcept { return kFirstEffectParameter + numBands - 1; }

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
    template <size_t N>
    CrossoverEffect(InstrumentServices* instrument, const std::string& uid, const Band (&list)[N])
        : CrossoverEffect(instrument, uid, list, static_cast<int32_t>(N)) {
        static_assert(N >= 2 && N <= kMaxBands);
    }

    // The voices a kind's manager preallocates: one at a shared processing level, else the
    // module's voice count.
    int32_t voicesToAllocate() const { return getProcessingLevel() != 0 ? 1 : getNumVoices(); }

private:
    CrossoverEffect(InstrumentServices* instrument, const std::string& uid, const Band* list, int32_t count);

    // Announces the chains as removed, loads each band's chain, then the module's own state.
    bool restoreBands(const picojson::value& value, bool keepUids);
    void adoptChains();
    void sizeBuffers(int32_t frames);
    void disposeChains();

    const Band* bands;
    int32_t numBands;
    EffectsStack bandRack;  // the band chains in band order (owned)
    ParallelEffectChain* chains[kMaxBands] = {};
    Halvern::IBlockSizeBuffers bandBuffers;
};

} // namespace Dvk

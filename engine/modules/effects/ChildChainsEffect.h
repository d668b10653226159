#pragma once
// Dvk::ChildChainsEffect: the shared body of the effects that run the signal through fixed
// child effect chains of their own (the mid-side processor, MidSideProcessorEffect, and the
// crossovers, CrossoverEffect): two to four chains, one stereo pair of working buffers per chain.
//
// The chains are created with the module and owned by its chain rack in list order: uids
// "<uid><suffix>", instance names as listed. The module forwards its lifecycle to them (refresh,
// the block size, layer and instrument, processing level, voice rebuilds, sealing, contextual
// state, value sync, MIDI), so that the chains always run at the module's processing level.
//
// State: the module's plus one object per chain under the chain's key, each chain's complete
// module state. Loading marks the module as loading for the whole load, announces every chain
// as removed (each answers by asking for the removal of all its children), then loads each
// chain: a missing key, or one of another kind, gives an empty chain and the other chains load
// all the same. No voice of the chains as they were before the load sounds afterwards. A preset (not a full state)
// gets fresh uids, also inside the chains' states.
//
// The kind's voice is a MacroVoice with one effect child per chain (its lists are reserved at
// every voice rebuild).
//
// Threading: built, started, sized and loaded on the main thread. The voices render on the
// audio thread into the module's chain buffers, sized on the main thread before processing (a
// longer render is processed in buffer-sized pieces); the chain rack is read under its reader
// count.

#include <picojson.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/DvkEffectsStack.h"
#include "framework/core/IBlockSizeBuffers.h"

namespace Dvk {

class ParallelEffectChain;

class ChildChainsEffect : public DvkEffect {
public:
    // One chain: the key of its state, the suffix of its uid, its instance name.
    struct ChildChain {
        std::string_view key;
        std::string_view suffix;
        std::string_view instanceName;
    };
    static constexpr int32_t kMaxChains = 4;

    ~ChildChainsEffect() override;

    // One voice for the whole module: not offered per voice.
    bool allowsPerVoiceProcessing() const noexcept { return false; }

    // The buffers are sized, the chains started (rack order), then the base.
    void start() override;
    // The base, then the chains.
    void stop() override;
    // Disposes every chain, then the base; no chain is left afterwards.
    void detach() override;
    void refresh() noexcept override;
    void setLayer(LayerServices* layer) override;
    void setInstrument(InstrumentServices* instrument) override;
    void setSealed(bool on);
    // The module's voices, then every voice of its chains (and of their children).
    void stopAllVoices(bool deferred) noexcept override;
    void setProcessingLevelRaw(uint8_t level) override;
    void rebuildVoices(bool notify, bool updateContext) override;
    void updateContextualState() override;
    void syncModulatedValues(bool keepVoices) override;
    void setBlockSize(int32_t frames) override;
    void processMidiEvent(const uint8_t* bytes) noexcept override;

    void getProgramState(picojson::value& object, bool forState) override;
    bool setProgramState(const picojson::value& value, bool fullState) override;

    int32_t getNumChains() const noexcept { return numChains; }
    const ChildChain& getChildChain(int32_t index) const noexcept { return list[index]; }
    // A chain (list order), or none after detach or outside the list.
    ParallelEffectChain* getChain(int32_t index) const noexcept {
        return index >= 0 && index < numChains ? chains[index] : nullptr;
    }
    EffectsStack& getChainRack() noexcept { return rack; }
    // Two channels per chain, chain k's pair at 2k and 2k + 1.
    Halvern::IBlockSizeBuffers& getChainBuffers() noexcept { return buffers; }

protected:
    template <size_t N>
    ChildChainsEffect(InstrumentServices* instrument, const std::string& uid, const ChildChain (&chainList)[N])
        : ChildChainsEffect(instrument, uid, chainList, static_cast<int32_t>(N)) {
        static_assert(N >= 2 && N <= kMaxChains);
    }

    // The voices a kind's manager preallocates: one at a shared processing level, else the
    // module's voice count.
    int32_t voicesToAllocate() const { return getProcessingLevel() != 0 ? 1 : getNumVoices(); }

private:
    ChildChainsEffect(InstrumentServices* instrument, const std::string& uid, const ChildChain* chainList,
                      int32_t count);

    // Announces the chains as removed, loads each chain, then the module's own state.
    bool restoreChains(const picojson::value& value, bool keepUids);
    void adoptChains();
    void sizeBuffers(int32_t frames);
    void disposeChains();

    const ChildChain* list;
    int32_t numChains;
    EffectsStack rack;  // the chains in list order (owned)
    ParallelEffectChain* chains[kMaxChains] = {};
    Halvern::IBlockSizeBuffers buffers;
};

} // namespace Dvk

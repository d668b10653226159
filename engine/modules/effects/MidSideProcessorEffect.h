#pragma once
// Dvk::MidSideProcessorEffect ("@MSPR", "Mid-Side Processor"): splits stereo into mid
// (L + R) / 2 and side (L - R) / 2, runs each through its own effect chain, decodes
// L = M + S, R = M - S and mixes with the dry input by "Dry/Wet" (unsmoothed). The two chains
// are fixed children: uids "<uid>_MID" and "<uid>_SIDE", instance names "Mid Processor" and
// "Side Processor"; each chain's left output is the decoded component (right outputs unused).
//
// State: the module's plus "mid" and "side", each chain's complete module state. Loading
// announces both chains as removed (each answers by asking for the removal of all its
// children), then loads each chain (a missing or ill-typed "mid"/"side" gives an empty chain).
// Parameters: the effect base's five only.
//
// Threading: the voice renders on the audio thread into the module's block buffers, sized on
// the main thread before processing; the rack of the two chains is read under its reader count.

#include <picojson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/DvkEffectsStack.h"
#include "engine/model/MacroVoice.h"
#include "engine/model/ModuleRegistryTable.h"
#include "framework/core/IBlockSizeBuffers.h"

namespace Dvk {

class ParallelEffectChain;

class MidSideProcessorEffect : public DvkEffect {
public:
    class Voice;

    static constexpr std::string_view kTypeId = "@MSPR";
    static constexpr std::string_view kMidSuffix = "_MID";
    static constexpr std::string_view kSideSuffix = "_SIDE";

    MidSideProcessorEffect(InstrumentServices* instrument, const std::string& uid);
    ~MidSideProcessorEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<MidSideProcessorEffect>(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    // One voice for the whole module: not offered per voice.
    bool allowsPerVoiceProcessing() const noexcept { return false; }

    void start() override;
    void stop() override;
    // Disposes both chains, then the base.
    void detach() override;
    void refresh() noexcept override;
    void setLayer(LayerServices* layer) override;
    void setInstrument(InstrumentServices* instrument) override;
    void setSealed(bool on);
    void setProcessingLevelRaw(uint8_t level) override;
    void rebuildVoices(bool notify, bool updateContext) override;
    void updateContextualState() override;
    void syncModulatedValues(bool keepVoices) override;
    void setBlockSize(int32_t frames) override;
    void processMidiEvent(const uint8_t* bytes) noexcept override;

    void getProgramState(picojson::value& object, bool forState) override;
    bool setProgramState(const picojson::value& value, bool fullState) override;

    ParallelEffectChain& getMidChain() noexcept { return *midChain; }
    ParallelEffectChain& getSideChain() noexcept { return *sideChain; }
    EffectsStack& getChains() noexcept { return chains; }
    Halvern::IBlockSizeBuffers& getBlockBuffers() noexcept { return buffers; }

private:
    bool load(const picojson::value& value, bool keepUids);
    void adoptChains();
    void sizeBuffers(int32_t frames);

    EffectsStack chains;  // the mid chain, then the side chain (owned)
    ParallelEffectChain* midChain = nullptr;
    ParallelEffectChain* sideChain = nullptr;
    Halvern::IBlockSizeBuffers buffers{4, 0};
};

class MidSideProcessorEffect::Voice : public MacroVoice<DvkPlugin::DvkVoice> {
public:
    explicit Voice(MidSideProcessorEffect* owner);

    bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    LayerServices* getLayer() const noexcept override { return processor->getLayer(); }
    EffectsStack* getEffectRack() const noexcept override { return &processor->getChains(); }
    DvkPlugin::DvkVoice* asVoice() noexcept override { return this; }

private:
    // The child voice of a chain, or none.
    DvkPlugin::DvkVoice* chainVoice(const DvkPlugin& chain) const noexcept;
    void runChain(const DvkPlugin& chain, float** pair, int32_t count) noexcept;

    MidSideProcessorEffect* processor;
};

} // namespace Dvk

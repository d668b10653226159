#pragma once
// Dvk::MidSideProcessorEffect ("@MSPR", "Mid-Side Processor"): splits stereo into mid
// (L + R) / 2 and side (L - R) / 2, runs each through its own effect chain, decodes
// L = M + S, R = M - S and mixes with the dry input by "Dry/Wet" (unsmoothed). The two chains
// are the module's fixed child chains (ChildChainsEffect.h: lifecycle, state, buffers): uids
// "<uid>_MID" and "<uid>_SIDE", instance names "Mid Processor" and "Side Processor"; each
// chain's left output is the decoded component (right outputs unused).
//
// State: the module's plus "mid" and "side", each chain's complete module state. Loading
// announces both chains as removed (each answers by asking for the removal of all its
// children), then loads each chain (a missing or ill-typed "mid"/"side" gives an empty chain).
// Parameters: the effect base's five only.
//
// Threading: see ChildChainsEffect.h.

#include <picojson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/MacroVoice.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/effects/ChildChainsEffect.h"

namespace Dvk {

class ParallelEffectChain;

class MidSideProcessorEffect : public ChildChainsEffect {
public:
    class Voice;

    static constexpr std::string_view kTypeId = "@MSPR";
    static constexpr std::string_view kMidSuffix = "_MID";
    static constexpr std::string_view kSideSuffix = "_SIDE";

    MidSideProcessorEffect(InstrumentServices* instrument, const std::string& uid);

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<MidSideProcessorEffect>(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    // The chains while the module has them (not after detach).
    ParallelEffectChain& getMidChain() noexcept { return *getChain(0); }
    ParallelEffectChain& getSideChain() noexcept { return *getChain(1); }
    EffectsStack& getChains() noexcept { return getChainRack(); }
    Halvern::IBlockSizeBuffers& getBlockBuffers() noexcept { return getChainBuffers(); }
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

/*
 * Splits a stereo signal into mid and side, runs each through its own effect chain, and mixes the
 * decoded result with the input. The work happens in the effect's block buffers, in pieces no
 * longer than those buffers. A chain without a voice leaves its signal as encoded, so that part
 * still reaches the output.
 */
#include "engine/modules/effects/MidSideProcessorEffect.h"

#include <algorithm>

#include "engine/model/EffectChain.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

namespace {

// The order is fixed: render takes chain 0 as mid and chain 1 as side.
constexpr ChildChainsEffect::ChildChain kChains[] = {
    {"mid", MidSideProcessorEffect::kMidSuffix, "Mid Processor"},
    {"side", MidSideProcessorEffect::kSideSuffix, "Side Processor"},
};

} // namespace

MidSideProcessorEffect::MidSideProcessorEffect(InstrumentServices* instrument, const std::string& uid)
    : ChildChainsEffect(instrument, uid, kChains) {}

std::unique_ptr<Halvern::IVoiceManager> MidSideProcessorEffect::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voicesToAllocate());
}

// ---- voice ----------------------------------------------------------------------------------

MidSideProcessorEffect::Voice::Voice(MidSideProcessorEffect* owner) : MacroVoice(owner), processor(owner) {}

DvkPlugin::DvkVoice* MidSideProcessorEffect::Voice::chainVoice(const DvkPlugin& chain) const noexcept {
    // Matches by module identity and not by position, and skips empty child slots.
    for (int32_t i = 0; i < getNumChildren(kEffects); ++i)
        if (DvkVoice* child = getChild(kEffects, i); child != nullptr && &child->getModule() == &chain)
            return child;
    return nullptr;
}

void MidSideProcessorEffect::Voice::runChain(const DvkPlugin& chain, float** pair, int32_t count) noexcept {
    DvkVoice* voice = chainVoice(chain);
    if (voice == nullptr)
        return;
    // Processing is in place, so a bypassed chain that does no bypass processing simply leaves the
    // pair unchanged.
    if (!chain.isBypassed())
        voice->render(pair, pair, 0, count);
    else if (chain.processesWhenBypassed())
        voice->processBypassed(pair, pair, 0, count);
}

bool MidSideProcessorEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    Halvern::IBlockSizeBuffers& buffers = processor->getBlockBuffers();
    float** channels = buffers.getChannelPointers();
    const int32_t piece = buffers.getBlockSize();
    // Without work buffers or a usable size the outputs are left untouched.
    if (channels == nullptr || piece <= 0 || inputs == nullptr || outputs == nullptr)
        return true;
    const float w = getNumModulationValues() > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
    float* mid[2] = {channels[0], channels[1]};
    float* side[2] = {channels[2], channels[3]};
    for (int32_t done = 0; done < count;) {
        // A call longer than the buffers is cut up: 1000 frames with a size of 256 run as 256,
        // 256, 256 and 232.
        const int32_t n = std::min(piece, count - done);
        const float* l = inputs[0] + offset + done;
        const float* r = inputs[1] + offset + done;
        for (int32_t i = 0; i < n; ++i) {
            // Both channels of a pair carry the same signal for the stereo chains, and channel 0
            // is the one read back below.
            mid[0][i] = mid[1][i] = (l[i] + r[i]) * 0.5f;
            side[0][i] = side[1][i] = (l[i] - r[i]) * 0.5f;
        }
        if (const ParallelEffectChain* chain = processor->getChain(0))
            runChain(*chain, mid, n);
        if (const ParallelEffectChain* chain = processor->getChain(1))
            runChain(*chain, side, n);
        float* outL = outputs[0] + offset + done;
        float* outR = outputs[1] + offset + done;
        for (int32_t i = 0; i < n; ++i) {
            // The input is copied first because the outputs may share its buffers.
            const float x = l[i];
            const float y = r[i];
            const float m = mid[0][i];
            const float s = side[0][i];
            // Mid plus side restores left and mid minus side restores right: inputs 0.8 and 0.2
            // encode to 0.5 and 0.3, which decode to 0.8 and 0.2.
            outL[i] = x + (m + s - x) * w;
            outR[i] = y + (m - s - y) * w;
        }
        done += n;
    }
    return true;
}

} // namespace Dvk

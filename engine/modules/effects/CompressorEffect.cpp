/*
 * Renders the stereo-linked compressor: for each sample pair, the inherited nextGain advances the
 * detector and smoothing and returns one gain that both channels share, and endBlock closes the
 * block with the lowest gain seen.
 */
#include "engine/modules/effects/CompressorEffect.h"

#include <algorithm>

#include "framework/core/VoiceManager.h"

namespace Dvk {

CompressorEffect::CompressorEffect(InstrumentServices* instrument, const std::string& uid)
    : CompressorBase(instrument, uid, std::make_unique<DvkCompressorSettings>()) {}

CompressorEffect::~CompressorEffect() = default;

std::unique_ptr<Halvern::IVoiceManager> CompressorEffect::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, compressorVoiceCount());
}

bool CompressorEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    // Read once per block; with too few modulation values the mix is 0 and the input passes
    // unchanged, though the detector still runs.
    const float wet = getNumModulationValues() > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    float lowest = 100000.0f;
    for (int32_t i = 0; i < frames; ++i) {
        // Both inputs are copied before either output is written, so input and output buffers may
        // be the same.
        const float l = inL[i];
        const float r = inR[i];
        float gain = 1.0f;
        lowest = std::min(lowest, nextGain(l, r, gain));
        outL[i] = l + wet * (l * gain - l);
        outR[i] = r + wet * (r * gain - r);
    }
    endBlock(lowest);
    return true;
}

} // namespace Dvk

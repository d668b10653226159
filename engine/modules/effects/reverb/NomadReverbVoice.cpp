/*
 * Feeds parameter values into one ReverbCore and runs it over stereo blocks. Parameter changes are
 * converted to the core's units as they arrive, while the dry/wet mix is read at the start of each
 * render call. A restart empties the core and sets its delays and decay again; a rate change
 * rebuilds it before the parameters are applied.
 */
#include "engine/modules/effects/reverb/NomadReverbVoice.h"

#include <algorithm>

namespace Dvk::Fx {

namespace {

// The module's processing rate; 44.1 kHz before a host has set one (a rate of 0 would give the
// lines no room and the filters no period).
float reverbRate(const DvkPlugin& module) noexcept {
    const float rate = module.getSampleRate();
    return rate > 0.0f ? rate : 44100.0f;
}

} // namespace

NomadReverbEffect::Voice::Voice(NomadReverbEffect* owner) : DvkVoice(owner), core(reverbRate(*owner)) {}

// Indices outside 5 to 11 get only the base handling.
void NomadReverbEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    DvkVoice::handleParameterChange(index, value);
    switch (index) {
    case kPreDelay: core.setPreDelay(preDelayMs(value)); break;
    case kDensity: core.setDensity(value); break;
    case kSize: core.setSize(value); break;
    case kDecayTime: core.setDecayTime(decaySeconds(value)); break;
    case kDamping: core.setHighMultiplier(highMultiplier(value)); break;
    case kLowCut: core.setLowCut(lowCutHz(value)); break;
    case kHiCut: core.setHiCut(hiCutHz(value)); break;
    default: break;
    }
}

void NomadReverbEffect::Voice::updateVoice() noexcept {
    DvkVoice::updateVoice();
    core.clear();
    if (getNumModulationValues() < kNumParameters)
        return;
    // The two cuts are not in this list, so the loop does not redesign the input filters.
    for (int32_t index : {kPreDelay, kDensity, kSize, kDecayTime, kDamping})
        handleParameterChange(index, getModulationValue(index));
}

void NomadReverbEffect::Voice::applyAllParameters() noexcept {
    const float rate = reverbRate(getModule());
    // Rebuilding zeroes the delay lines, so it is skipped when the rate is unchanged. It must
    // precede the base call, since the cut filters are designed against the core's stored rate.
    if (rate != core.getSampleRate())
        core.setSampleRate(rate);
    DvkVoice::applyAllParameters();
}

bool NomadReverbEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    // Without a mix value, wet is 0 and dry is 1, so the input passes through.
    const float wet = getNumModulationValues() > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
    core.setMix(wet);
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    // The core works in place on one frame, so the dry input is copied to the output first.
    std::copy_n(inL, frames, outL);
    std::copy_n(inR, frames, outR);
    for (int32_t i = 0; i < frames; ++i)
        core.processFrame(outL[i], outR[i]);
    return true;
}

} // namespace Dvk::Fx

#include "engine/modules/effects/BusSendVoice.h"

#include <algorithm>
#include <cmath>

#include "engine/model/FxBus.h"

namespace Dvk {

BusSendEffect::Voice::Voice(BusSendEffect* owner) : DvkVoice(owner), send(owner) {}

void BusSendEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    if (index == kAmount)
        gain.setTarget(value * send->getGainScaleLinear());
}

void BusSendEffect::Voice::onSettingsChanged() noexcept {
    const float amount = getNumModulationValues() > kAmount ? getModulationValue(kAmount) : 0.0f;
    gain.setTarget(amount * send->getGainScaleLinear());
    updateVoice();
}

void BusSendEffect::Voice::updateVoice() noexcept {
    // exp(-2 pi / (rate x dezipper x 0.001)), 0 (a jump) for no time; a negative or non-finite
    // time never comes from the settings (they read it as 0).
    const float time = send->getDezipperTime();
    const float rate = send->getSampleRate();
    gain.coefficient = time > 0.0f && rate > 0.0f ? std::exp(-6.2831855f / (rate * time * 0.001f)) : 0.0f;
    gain.jump();
}

bool BusSendEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    if (!gain.settled || gain.target != 0.0f) {
        Halvern::ReaderHandOver::Scope reading(send->getTargetReaders());
        EffectsBus* bus = send->getTargetBus();
        float* busL = nullptr;
        float* busR = nullptr;
        // This slice of the bus, or the next one when the bus has already rendered this one.
        const int32_t n = bus != nullptr ? bus->getSendTarget(frames, busL, busR) : 0;
        const float* inL = inputs[0] + offset;
        const float* inR = inputs[1] + offset;
        if (bus != nullptr && gain.settled) {
            const float g = gain.target;
            for (int32_t i = 0; i < n; ++i) {
                busL[i] += inL[i] * g;
                busR[i] += inR[i] * g;
            }
        } else if (bus != nullptr) {
            for (int32_t i = 0; i < frames; ++i) {
                const float g = gain.next();
                if (i < n) {
                    busL[i] += inL[i] * g;
                    busR[i] += inR[i] * g;
                }
            }
        }
        // Without a target the gain holds where it is (only the settle test runs).
        gain.endBlock();
    }
    if (outputs != inputs)
        for (int32_t c = 0; c < 2; ++c)
            if (outputs[c] != inputs[c])
                std::copy(inputs[c] + offset, inputs[c] + offset + frames, outputs[c] + offset);
    return true;
}

} // namespace Dvk

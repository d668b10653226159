#include "engine/modules/effects/BusSendVoice.h"

#include <algorithm>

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
    gain.coefficient = Dezipper::coefficientFor(send->getDezipperTime(), send->getSampleRate());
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
        if (n > 0) {
            if (gain.settled) {
                const float g = gain.target;
                for (int32_t i = 0; i < n; ++i) {
                    busL[i] += inL[i] * g;
                    busR[i] += inR[i] * g;
                }
            } else {
                for (int32_t i = 0; i < frames; ++i) {
                    const float g = gain.next();
                    if (i < n) {
                        busL[i] += inL[i] * g;
                        busR[i] += inR[i] * g;
                    }
                }
            }
        } else if (!gain.settled) {
            // Without a target the gain still glides, so that it is where it should be later.
            for (int32_t i = 0; i < frames; ++i)
                gain.next();
        }
        gain.endBlock();
    }
    if (outputs != inputs)
        for (int32_t c = 0; c < 2; ++c)
            if (outputs[c] != inputs[c])
                std::copy(inputs[c] + offset, inputs[c] + offset + frames, outputs[c] + offset);
    return true;
}

} // namespace Dvk

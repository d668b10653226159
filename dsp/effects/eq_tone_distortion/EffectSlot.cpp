#include "dsp/effects/eq_tone_distortion/EffectSlot.h"

#include <algorithm>

namespace Vantor::Q6Z {

void EffectSlot::prepare(xrStreamInfo* info, float** scratchChannels, float sampleRate) {
    scratch = scratchChannels;
    current = target;
    position = target ? 1.0f : 0.0f;
    step = 0.0f;
    stepSize = sampleRate > 0.0f ? 50.0f / sampleRate : 1.0f;
    if (effect != nullptr)
        effect->prepare(info);
}

void EffectSlot::process(float** inputs, float** outputs, int frames, uint64_t* flags, int offset) noexcept {
    if (effect == nullptr || frames <= 0)
        return;
    if (current == target) {
        if (current) {
            effect->process(inputs, outputs, frames, flags, offset);
        } else {
            for (int c = 0; c < 2; ++c)
                if (inputs[c] != outputs[c])
                    std::copy(inputs[c] + offset, inputs[c] + offset + frames, outputs[c] + offset);
        }
        return;
    }
    if (scratch == nullptr)
        return;
    step = target ? stepSize : -stepSize;
    // The processor sees the block from index 0 and writes scratch[0 .. frames − 1], which the
    // crossfade reads at i, instead of writing and reading the scratch at the call's offset: the
    // scratch holds one stream block, and an owner may call at any offset into larger buffers.
    float* shifted[2] = {inputs[0] + offset, inputs[1] + offset};
    effect->process(shifted, scratch, frames, flags, 0);
    bool reset = false;
    for (int i = 0; i < frames; ++i) {
        if (step != 0.0f) {
            position += step;
            if (position > 1.0f) {
                position = 1.0f;
                step = 0.0f;
                current = target = true;
            } else if (position < 0.0f) {
                position = 0.0f;
                step = 0.0f;
                current = target = false;
                reset = true;
            }
        }
        for (int c = 0; c < 2; ++c) {
            const float in = inputs[c][offset + i];
            outputs[c][offset + i] = position * scratch[c][i] + (1.0f - position) * in;
        }
    }
    if (reset)
        effect->prepare(nullptr);
}

} // namespace Vantor::Q6Z

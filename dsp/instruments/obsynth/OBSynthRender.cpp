// OBSynth block render: the global LFO, the voice groups (at the oversampled rate when it is
// on), the halfband decimation, the DC blocker and the unison gain.
#include "dsp/instruments/obsynth/OBSynth.h"

#include <algorithm>

namespace Vantor::Q6Z::OBSynth {

void OBSynth::renderGlobalLfo(int frames) noexcept {
    float* out = settings.globalLfo;
    for (int i = 0; i < frames; ++i)
        out[i] = globalLfo.nextGlobal();
}

bool OBSynth::renderVoices(float**, float** outputs, int frames, int offset) noexcept {
    const int os = settings.oversampling;
    // Pieces never exceed the block the buffers were sized for; a larger one renders in parts.
    const int capacity = static_cast<int>(lfoBuffer.size()) / kMaxOversampling;
    if (frames > capacity) {
        bool any = false;
        for (int done = 0; done < frames; done += capacity)
            any = renderVoices(nullptr, outputs, std::min(capacity, frames - done), offset + done) || any;
        return any;
    }
    const int n = frames * os;
    lastVoiceFrames = n;
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    float* renderLeft = left;
    float* renderRight = right;
    if (os > 1) {
        std::fill_n(wideLeft.data(), n, 0.0f);
        std::fill_n(wideRight.data(), n, 0.0f);
        renderLeft = wideLeft.data();
        renderRight = wideRight.data();
    }
    renderGlobalLfo(n);
    bool rendered = false;
    std::size_t i = 0;
    // The groups hand their voices to the batch, which renders them eight side by side.
    batch.begin();
    while (i < voiceManager->count) {
        const std::size_t count = voiceManager->count;
        Q6KrxSynthVoiceBase* group = voiceManager->voices[i];
        if (!group->stopped) {
            batch.setGroup(group);
            if (!group->render(renderLeft, renderRight, n))
                group->stopped = true;
            rendered = true;
        }
        if (voiceManager->count == count)
            ++i;
    }
    batch.finish();
    const float gain = settings.unisonGain;
    if (os == 1) {
        for (int f = 0; f < frames; ++f) {
            dcBlocker.process(left[f], right[f]);
            left[f] *= gain;
            right[f] *= gain;
        }
        return rendered;
    }
    const float* wl = wideLeft.data();
    const float* wr = wideRight.data();
    for (int f = 0; f < frames; ++f) {
        float l = 0.0f, r = 0.0f;
        if (os == 2) {
            firstStage.process(wl[2 * f], wl[2 * f + 1], wr[2 * f], wr[2 * f + 1], l, r);
        } else {
            float al = 0.0f, ar = 0.0f, bl = 0.0f, br = 0.0f;
            firstStage.process(wl[4 * f], wl[4 * f + 1], wr[4 * f], wr[4 * f + 1], al, ar);
            firstStage.process(wl[4 * f + 2], wl[4 * f + 3], wr[4 * f + 2], wr[4 * f + 3], bl, br);
            secondStage.process(al, bl, ar, br, l, r);
        }
        dcBlocker.process(l, r);
        left[f] += l * gain;
        right[f] += r * gain;
    }
    return rendered;
}

} // namespace Vantor::Q6Z::OBSynth

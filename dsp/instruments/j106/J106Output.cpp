// J106: the shared LFO and noise of each stretch, the voices, and the output stage (a fixed high
// shelf, a one-pole high-pass and the two-mode chorus) once per block.
#include "dsp/instruments/j106/J106.h"

#include "dsp/core/base/Q6Random.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z::J106 {

namespace {

constexpr uint64_t kJ106SilentBit = 2;
constexpr float kJ106Quiet = 1e-6f;

// Values this small are far below audibility: they become 0 before they turn denormal.
inline float j106Flush(float v) noexcept {
    return std::fabs(v) < 1e-20f ? 0.0f : v;
}

} // namespace

void J106::renderNoise(int frames) noexcept {
    fastRandomFillBipolar(noiseBuffer.data(), frames);
    if (getParameter(kNoiseModel) <= 0.5f)
        return;
    float y = noiseState;
    for (int i = 0; i < frames; ++i) {
        y += (noiseBuffer[static_cast<std::size_t>(i)] - y) * noiseCoefficient;
        noiseBuffer[static_cast<std::size_t>(i)] = y;
    }
    noiseState = y;
}

bool J106::renderVoices(float**, float** outputs, int frames, int offset) noexcept {
    const auto capacity = static_cast<int>(lfoBuffer.size());
    if (capacity == 0)
        return false;
    bool rendered = false;
    // Stretches longer than the block buffers are rendered in pieces.
    for (int done = 0; done < frames;) {
        const int n = std::min(capacity, frames - done);
        const bool anyVoice = voiceManager->count > 0;
        if (anyVoice) {
            if (lfoGate)
                for (int i = 0; i < n; ++i)
                    lfoBuffer[static_cast<std::size_t>(i)] = 2.0f * lfo.next() - 1.0f;
            else
                std::fill_n(lfoBuffer.begin(), n, 0.0f);
        }
        if (anyVoice || chorus.noise != 0.0f)
            renderNoise(n);
        for (std::size_t i = 0; i < voiceManager->count; ++i) {
            Q6KrxSynthVoiceBase* voice = voiceManager->voices[i];
            if (voice->stopped)
                continue;
            if (!voice->render(outputs[0] + offset + done, outputs[1] + offset + done, n))
                voice->stopped = true;
            rendered = true;
        }
        done += n;
    }
    return rendered;
}

void J106::postProcessShelfAndHighPass(float* left, int frames, bool& silent) noexcept {
    // A fixed two-pole shelf: gain 1 at 0 Hz rising towards 4 at the top of the spectrum.
    for (int i = 0; i < frames; ++i) {
        const float x = silent ? 0.0f : left[i];
        const float e = x - shelf2;
        const float bp = 0.19526215f * shelf1 + 0.2761424f * e;
        const float lp = shelf2 + 0.2761424f * shelf1 + 0.3905243f * e;
        shelf1 = j106Flush(2.0f * bp - shelf1);
        shelf2 = j106Flush(2.0f * lp - shelf2);
        if (silent) {
            // Flushes what would otherwise ring on as denormals.
            shelf1 = (shelf1 + 1.0f) - 1.0f;
            shelf2 = (shelf2 + 1.0f) - 1.0f;
        }
        left[i] = 4.0f * x - 3.0f * bp - 3.0f * lp;
    }
    const float gain = 1.0f - highPassCoefficient;
    if (silent && std::fabs(shelf1) < kJ106Quiet && std::fabs(shelf2) < kJ106Quiet) {
        highPassInput = 0.0f;
        for (int i = 0; i < frames; ++i) {
            highPassOutput = j106Flush(highPassOutput * gain);
            left[i] = highPassOutput;
        }
        silent = std::fabs(left[frames - 1]) < kJ106Quiet;
        return;
    }
    for (int i = 0; i < frames; ++i) {
        const float x = left[i];
        highPassOutput = j106Flush((highPassOutput + x - highPassInput) * gain);
        highPassInput = x;
        left[i] = highPassOutput;
    }
    silent = false;
}

void J106::endBlock(float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputs == nullptr || outputs[0] == nullptr || outputs[1] == nullptr || frames <= 0)
        return;
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    bool silent = status != nullptr && (*status & kJ106SilentBit) != 0;
    postProcessShelfAndHighPass(left, frames, silent);
    if (chorus.mode == 0)
        std::memcpy(right, left, sizeof(float) * static_cast<std::size_t>(frames));
    const auto noiseFrames = std::min(frames, static_cast<int>(noiseBuffer.size()));
    if (silent) {
        if (chorus.noise == 0.0f) {
            chorusKernel.feedSilence(frames);
            return;
        }
        // The hiss of the chorus carries on over silence (the noise buffer holds the last stretch's).
        chorusKernel.processNoiseOnly(left, right, noiseFrames, noiseBuffer.data(), chorus.noise);
        if (status != nullptr)
            *status &= ~kJ106SilentBit;
        return;
    }
    if (chorus.noise != 0.0f && noiseFrames == frames)
        chorusKernel.process(left, left, right, frames, noiseBuffer.data(), chorus.noise);
    else
        chorusKernel.process(left, left, right, frames);
}

} // namespace Vantor::Q6Z::J106

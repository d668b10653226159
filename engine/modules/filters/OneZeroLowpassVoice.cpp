/*
 * Filters two channels block by block with the mode, mono switch and glide state fixed for the
 * length of a block. A parameter change only sets a target cutoff (and, with no glide time, the
 * coefficient); render then walks the current cutoff to that target, while snap jumps there at
 * once. The sample loop is a template over mode, mono and gliding, so these choices are made once
 * per block and not per sample. The filter states live in the voice and carry over from block to
 * block until reset clears them.
 */
#include "engine/modules/filters/OneZeroLowpassVoice.h"

#include <cmath>

namespace Dvk::Filter {

namespace {

// Far below the rounding step of any audible sample, so it only matters when signal and states
// have almost died away.
constexpr float kOffset = 1e-24f;

// Borrowed pointers to the voice's two-element state arrays; a step writes through them, so no
// copy back is needed.
struct Lanes {
    float* lowPass;
    float* highPass;
    float* memory;
};

template <int mode>
inline float oneZeroLowpassVoiceStep(float xa, float g, int32_t c, const Lanes& s) noexcept {
    if constexpr (mode == OneZeroLowpassEffect::kLowPass) {
        s.lowPass[c] += (xa - s.lowPass[c]) * g;
        return s.lowPass[c];
    } else {
        // Needs the previous input, so the memory may only take xa after this line.
        s.highPass[c] = (s.highPass[c] + xa - s.memory[c]) * (1.0f - g);
        s.memory[c] = xa;
        if constexpr (mode == OneZeroLowpassEffect::kHighPass)
            return s.highPass[c];
        // The low-pass runs on the high-pass output with the same g; plain high-pass mode has
        // returned by now and leaves this state untouched.
        s.lowPass[c] += (s.highPass[c] - s.lowPass[c]) * g;
        return s.lowPass[c];
    }
}

} // namespace

OneZeroLowpassEffect::Voice::Voice(OneZeroLowpassEffect* owner) : DvkVoice(owner), effect(owner) {}

void OneZeroLowpassEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    if (index == kCutoff) {
        // Hz times the sample period gives cycles per sample, the unit of every cutoff kept in the
        // voice.
        targetCutoff = cutoffToFrequency(value) * effect->getSamplePeriod();
        // A jump from 0.01 to 0.06 settles within 0.002 x 0.05 = 0.0001; a jump of 0.0001 would
        // give 2e-7 and is raised to 1e-6.
        const double threshold = 0.002 * std::fabs(static_cast<double>(targetCutoff) - currentCutoff);
        settleThreshold = static_cast<float>(threshold < 1e-6 ? 1e-6 : threshold);
        settled = targetCutoff == currentCutoff;
        // The voice may still count as unsettled here: the next block then takes the gliding path
        // with factor 0, reaches the target on its first sample and settles at its end.
        if (effect->getCutoffSmoothingTimeMs() == 0.0f)
            coefficient = rcCoefficient(targetCutoff);
    } else if (index == kMode) {
        mode = modeOf(value);
    }
}

void OneZeroLowpassEffect::Voice::reset() noexcept {
    for (int32_t c = 0; c < 2; ++c)
        inputMemory[c] = lowPassState[c] = highPassState[c] = 0.0f;
    snap();
}

void OneZeroLowpassEffect::Voice::snap() noexcept {
    const float ms = effect->getCutoffSmoothingTimeMs();
    // After the set time the distance has shrunk to exp(-2 pi), about 0.0019 of the start, just
    // under the 0.002 settle threshold, so a glide lasts about as long as the setting says.
    smoothingCoefficient = ms > 0.0f ? std::exp(-6.2831855f / (ms * 0.001f * effect->getSampleRate())) : 0.0f;
    currentCutoff = targetCutoff;
    settled = true;
    coefficient = rcCoefficient(currentCutoff);
}

void OneZeroLowpassEffect::Voice::applyInitialModulation() noexcept {
    // The base call goes first, so that the snap takes whatever target cutoff it leaves and the
    // voice starts without a glide.
    DvkVoice::applyInitialModulation();
    snap();
}

void OneZeroLowpassEffect::Voice::startContextual() noexcept {
    DvkVoice::startContextual();
    snap();
}

namespace {

template <int mode, bool mono, bool gliding>
void processBlock(OneZeroLowpassEffect::Voice& v, float** inputs, float** outputs, int32_t offset, int32_t frames,
                  float dw) noexcept {
    const Lanes lanes{v.lowPassState, v.highPassState, v.inputMemory};
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    const float s = v.smoothingCoefficient;
    const float target = v.targetCutoff;
    float current = v.currentCutoff;
    float g = v.coefficient;
    for (int32_t i = 0; i < frames; ++i) {
        if constexpr (gliding) {
            // Keeps the fraction s of the remaining distance: with s = 0.99 a distance of 0.05
            // becomes 0.0495.
            current = (current - target) * s + target;
            g = OneZeroLowpassEffect::rcCoefficient(current);
        }
        // Mono reads the left input alone and advances only the states of channel 0; the dry part
        // of both outputs is the left input too.
        if constexpr (mono) {
            const float xa = inL[i] + kOffset;
            const float y = xa + (oneZeroLowpassVoiceStep<mode>(xa, g, 0, lanes) - xa) * dw;
            outL[i] = y;
            outR[i] = y;
        } else {
            // Both inputs are read before either output is written, so the buffers may be the
            // same.
            const float xl = inL[i];
            const float xr = inR[i];
            const float yl = oneZeroLowpassVoiceStep<mode>(xl + kOffset, g, 0, lanes);
            const float yr = oneZeroLowpassVoiceStep<mode>(xr - kOffset, g, 1, lanes);
            outL[i] = xl + (yl - xl) * dw;
            outR[i] = xr + (yr - xr) * dw;
        }
    }
    v.currentCutoff = current;
    v.coefficient = g;
}

// Turns the two run-time flags into template arguments; with three modes this makes twelve loops.
template <int mode>
void processMode(OneZeroLowpassEffect::Voice& v, bool mono, bool gliding, float** inputs, float** outputs,
                 int32_t offset, int32_t frames, float dw) noexcept {
    if (mono)
        gliding ? processBlock<mode, true, true>(v, inputs, outputs, offset, frames, dw)
                : processBlock<mode, true, false>(v, inputs, outputs, offset, frames, dw);
    else
        gliding ? processBlock<mode, false, true>(v, inputs, outputs, offset, frames, dw)
                : processBlock<mode, false, false>(v, inputs, outputs, offset, frames, dw);
}

} // namespace

bool OneZeroLowpassEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    // Without a dry/wet value the wet share is 0 and the dry input comes out.
    const float dw = getNumModulationValues() > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
    const bool mono = effect->isMonoInput();
    const bool gliding = !settled;
    switch (mode) {
    case kHighPass: processMode<kHighPass>(*this, mono, gliding, inputs, outputs, offset, frames, dw); break;
    case kBandPass: processMode<kBandPass>(*this, mono, gliding, inputs, outputs, offset, frames, dw); break;
    default: processMode<kLowPass>(*this, mono, gliding, inputs, outputs, offset, frames, dw); break;
    }
    // Settling assigns the exact target, which the equality test in handleParameterChange relies
    // on. Otherwise, adding and subtracting the offset rounds a vanishingly small cutoff to zero.
    if (gliding) {
        settled = settleThreshold > std::fabs(targetCutoff - currentCutoff);
        if (settled)
            currentCutoff = targetCutoff;
        else
            currentCutoff = (currentCutoff + kOffset) - kOffset;
    }
    return true;
}

} // namespace Dvk::Filter

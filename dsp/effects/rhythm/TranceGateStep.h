#pragma once
// Vantor::Q6Z::TranceGateStep: what the trance gate keeps of one step while it sounds (the
// current step) and while its tail fades under the next one (the previous step): its level and
// pan, the state-variable filter of each channel with its frequency and damping, and the phaser
// of each channel (an input memory and six first-order allpass stages with feedback from the
// last stage) with its coefficient, feedback and wet amount.
//
// The filter is the two-sample-input Chamberlin section the filter-tap delay uses
// (FilterTapSvf): its band-pass integrates x[n] + x[n−1] − d·b − lo, so its low-pass has a DC
// gain of 2 and its high-pass output is x[n] + x[n−1] − d·b − lo, which keeps the identity
// low + d·band + high = input of the section.
//
// Threading: owned by the gate; audio thread only.

#include <array>

#include "dsp/core/helpers/FilterTapSvf.h"

namespace Vantor::Q6Z {

struct TranceGatePhaserChain {
    float input = 0.0f;
    std::array<float, 6> stages{};

    // One sample through the six stages, fed back from the last one by `feedback`; answers the
    // last stage's output.
    float process(float x, float a, float feedback) noexcept {
        float previousInput = input;
        float current = x - feedback * stages[5];
        input = current;
        for (float& stage : stages) {
            const float next = a * (stage - current) + previousInput;
            previousInput = stage;
            stage = next;
            current = next;
        }
        return current;
    }
    void clear() noexcept {
        input = 0.0f;
        stages.fill(0.0f);
    }
};

struct TranceGateStep {
    float frequency = 0.0f;
    float damping = 1.0f;
    float level = 0.0f;
    float pan = 0.5f;
    float allpass = 0.0f;
    float feedback = 0.0f;
    float wet = 0.5f;
    std::array<FilterTapSvf, 2> filters{};
    std::array<TranceGatePhaserChain, 2> phasers{};

    // The filters' and phasers' states; with `inputs`, the stored previous input samples too.
    void clearFilters(bool inputs) noexcept {
        for (FilterTapSvf& f : filters) {
            f.lowpass = f.bandpass = 0.0f;
            if (inputs)
                f.previousInput = 0.0f;
        }
    }
    void clearPhasers() noexcept {
        for (TranceGatePhaserChain& p : phasers)
            p.clear();
    }
};

} // namespace Vantor::Q6Z

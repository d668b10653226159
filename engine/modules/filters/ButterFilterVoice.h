#pragma once
// Dvk::Filter::DvkButterFilter::Engine::Voice<Sections>: one note's (or the shared) resonant
// Butterworth filter, over a ButterFilter of one or two sections.
//
// Per block: when Cutoff, Rez or HP changed (or after a reset) the coefficients are designed
// from the voice's Cutoff and Rez and the module's HP. Per sample: the Rez value is smoothed
// (10 ms); the input is scaled by g = 1 - 0.2 rez^4 and rounded through (g x + 1) - 1 (values
// below about 3e-8 become 0, which keeps the state out of denormals), filtered, limited to
// -1..1 and saturated by (1 - rez) z + rez z (3 - z^2) / 2; out = x + (wet - x) "Dry/Wet".
// Mono input filters input 0 alone and writes both outputs.
//
// Threading: audio thread only (constructed by the voice manager on the main thread).

#include <algorithm>
#include <cmath>

#include "dsp/core/kernels/ButterFilter.h"
#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/filters/ButterFilter.h"
#include "framework/core/Realtime.h"

namespace Dvk::Filter::DvkButterFilter {

template <class Sections>
class Engine::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(Engine* owner) : DvkVoice(owner), engine(owner) { setUpRate(owner->getSampleRate()); }

    int32_t getNumChannels() const noexcept override { return 2; }

    void handleParameterChange(int32_t index, float /*value*/) noexcept override {
        if (index == kCutoff || index == kRez || index == kHighPass)
            coefficientsDirty = true;
    }

    void applyAllParameters() noexcept override {
        setUpRate(engine->getSampleRate());
        DvkVoice::applyAllParameters();
    }

    // The module's reset: cleared sections, coefficients designed at the next block. The
    // smoothed Rez keeps its value (a reused voice glides unless the start snaps it).
    void updateVoice() noexcept override {
        filter.clear();
        coefficientsDirty = true;
    }

    void applyInitialModulation() noexcept override {
        DvkVoice::applyInitialModulation();
        onContainerStarted();
    }
    void startContextual() noexcept override {
        DvkVoice::startContextual();
        onContainerStarted();
    }
    void onContainerStarted() noexcept { smoothedRez = value(kRez); }

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override {
        const float dw = value(kDryWetParameter);
        const float rez = value(kRez);
        if (coefficientsDirty) {
            filter.highPass = engine->getParameter(kHighPass) > 0.5f;
            filter.normalisedCutoff = engine->cutoffToFrequency(value(kCutoff)) * engine->getSamplePeriod();
            filter.resonance = rez;
            filter.computeCoefficients(engine->isApproximateCutoff());
            coefficientsDirty = false;
        }
        const float k = rezSmoothingCoefficient;
        const float* inL = inputs[0] + offset;
        const float* inR = inputs[1] + offset;
        float* outL = outputs[0] + offset;
        float* outR = outputs[1] + offset;
        if (engine->isMonoInput()) {
            for (int32_t i = 0; i < frames; ++i) {
                smoothedRez = (smoothedRez - rez) * k + rez;
                const float g = inputGain(smoothedRez);
                const float x = inL[i];
                const float y = x + (shape(filter.processSample(quantise(g * x), 0), smoothedRez) - x) * dw;
                outL[i] = y;
                outR[i] = y;
            }
        } else {
            for (int32_t i = 0; i < frames; ++i) {
                smoothedRez = (smoothedRez - rez) * k + rez;
                const float g = inputGain(smoothedRez);
                const float xl = inL[i];
                const float xr = inR[i];
                const float wl = shape(filter.processSample(quantise(g * xl), 0), smoothedRez);
                const float wr = shape(filter.processSample(quantise(g * xr), 1), smoothedRez);
                outL[i] = xl + (wl - xl) * dw;
                outR[i] = xr + (wr - xr) * dw;
            }
        }
        smoothedRez = quantise(smoothedRez);
        return true;
    }

    Sections filter;
    bool coefficientsDirty = true;
    float smoothedRez = 0.0f;
    float rezSmoothingCoefficient = 0.0f;

private:
    // (x + 1) - 1 in single precision (the build never reassociates floating point).
    static float quantise(float x) noexcept { return (x + 1.0f) - 1.0f; }
    static float inputGain(float rez) noexcept {
        const float r2 = rez * rez;
        return 1.0f - 0.2f * r2 * r2;
    }
    static float shape(float y, float rez) noexcept {
        const float z = std::clamp(y, -1.0f, 1.0f);
        return (1.0f - rez) * z + rez * z * (3.0f - z * z) * 0.5f;
    }
    float value(int32_t index) const noexcept {
        return getNumModulationValues() > index ? getModulationValue(index) : 0.0f;
    }
    void setUpRate(float rate) noexcept {
        for (auto& section : filter.sections)
            section.setSampleRate(rate);
        filter.computeCoefficients(engine->isApproximateCutoff());
        rezSmoothingCoefficient = std::exp(-6.2831855f / (rate * 0.010000001f));
    }

    Engine* engine;
};

} // namespace Dvk::Filter::DvkButterFilter

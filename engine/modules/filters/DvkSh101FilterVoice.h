#pragma once
// Dvk::Filter::DvkSh101Filter::Voice<Kernel>: one note's (or the shared) SH101 filter, both
// channels in the two lanes of one kernel (six instances: N = 1, 2, 4 x polynomial or exact).
//
// Per sample: a noise value of the engine's shared random state times 0.001 "Rez" joins the
// input (x 5.3) in both lanes; the kernel's output (x 1 / 5.3) mixes with the dry input by
// "Dry/Wet", read once per block. Cutoff (a fraction of the processing rate), resonance and
// crossfade glide with one-pole smoothers stepped once per sample; while any glides the
// kernel's coefficients are set every sample, otherwise the stored ones run. A "12dB" change
// is immediate when its smoothing time is 0. A reset clears the kernel and jumps the three
// smoothers to their targets, so a note starts clean at its values. Note-offs are ignored: the
// voice filters until its owner frees it.
//
// Threading: audio thread only (constructed by the voice manager on the main thread).

#include <cstdint>

#include "dsp/core/kernels/EngineRandom.h"
#include "dsp/core/kernels/VSimd.h"
#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/filters/DvkSh101Filter.h"
#include "engine/modules/filters/ExpSmoother.h"
#include "framework/core/Realtime.h"

namespace Dvk::Filter {

template <class Kernel>
class DvkSh101Filter::Voice : public DvkPlugin::DvkVoice {
public:
    using Lanes = Halvern::Dsp::VSimd<float, 2>;

    explicit Voice(DvkSh101Filter* owner) : DvkVoice(owner), sh101(owner) {}

    int32_t getNumChannels() const noexcept override { return 2; }
    void noteOff(int32_t /*channel*/, int32_t /*note*/, int32_t /*velocity*/) noexcept override {}

    void handleParameterChange(int32_t index, float value) noexcept override {
        if (index == kCutoff) {
            cutoffSmoother.setTarget(sh101->cutoffToFrequency(value) * sh101->getSamplePeriod());
        } else if (index == kRez) {
            noiseAmplitude = 0.001f * value;
            rezSmoother.setTarget(resonanceOf(value));
        } else if (index == kTwelveDb) {
            mixSmoother.setTarget(value);
            if (mixSmoother.coefficient == 0.0f)
                mixSmoother.snap();
        }
    }

    void onSettingsChanged() noexcept override { reset(); }
    void updateVoice() noexcept override { reset(); }
    void applyInitialModulation() noexcept override {
        DvkVoice::applyInitialModulation();
        snapToTargets();
    }
    void startContextual() noexcept override {
        DvkVoice::startContextual();
        snapToTargets();
    }

    void reset() noexcept {
        kernel.reset();
        snapToTargets();
    }

    void snapToTargets() noexcept {
        const float rate = sh101->getSampleRate();
        cutoffSmoother.coefficient = ExpSmoother::coefficientFor(sh101->getCutoffSmoothingTimeMs(), rate);
        cutoffSmoother.snap();
        rezSmoother.coefficient = ExpSmoother::coefficientFor(sh101->getRezSmoothingTimeMs(), rate);
        rezSmoother.snap();
        kernel.setCoefficients(cutoffSmoother.current, rezSmoother.current);
        mixSmoother.coefficient = ExpSmoother::coefficientFor(sh101->getXfadeSmoothingTimeMs(), rate);
        mixSmoother.snap();
    }

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override {
        const float wet = getNumModulationValues() > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
        const bool cutoffMoves = !cutoffSmoother.settled;
        const bool rezMoves = !rezSmoother.settled;
        const bool mixMoves = !mixSmoother.settled;
        const float* inL = inputs[0] + offset;
        const float* inR = inputs[1] + offset;
        float* outL = outputs[0] + offset;
        float* outR = outputs[1] + offset;
        const bool smoothing = cutoffMoves || rezMoves || mixMoves;
        for (int32_t i = 0; i < frames; ++i) {
            if (smoothing) {
                if (cutoffMoves)
                    cutoffSmoother.step();
                if (rezMoves)
                    rezSmoother.step();
                kernel.setCoefficients(cutoffSmoother.current, rezSmoother.current);
            }
            const float noise = Halvern::Dsp::randomBipolar() * noiseAmplitude;
            Lanes x;
            x.set(0, (inL[i] + 1e-18f) - 1e-18f);
            x.set(1, (inR[i] + 1e-18f) - 1e-18f);
            const Lanes u = x * Lanes(kInputGain) + Lanes(noise);
            if (mixMoves)
                mixSmoother.step();
            const Lanes y = kernel.process(u, kSaturatorBias, kSaturatorGain, mixSmoother.current);
            const Lanes out = x + (y * Lanes(kOutputGain) - x) * Lanes(wet);
            outL[i] = out[0];
            outR[i] = out[1];
        }
        if (cutoffMoves)
            cutoffSmoother.endBlock();
        if (rezMoves)
            rezSmoother.endBlock();
        if (mixMoves)
            mixSmoother.endBlock();
        return true;
    }

    ExpSmoother cutoffSmoother;
    ExpSmoother rezSmoother;
    ExpSmoother mixSmoother;
    Kernel kernel;
    float noiseAmplitude = 0.0f;

private:
    DvkSh101Filter* sh101;
};

} // namespace Dvk::Filter

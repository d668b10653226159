#pragma once
// Dvk::Filter::XPanderFilterEffect::Voice<F>: one note's (or the shared) twelve-mode filter,
// over F = Halvern::Dsp::XPanderFilter<OS, A, D, StereoFloat> (both channels in one pair).
//
// Cutoff (normalised to the processing rate, at most 0.49), Rez, the morph and "Dry/Wet" glide
// with their Dezippers. Each render picks one block loop by which of them are still moving
// (cutoff or rez / morph / dry-wet), so that settled values cost nothing: while cutoff or rez
// moves the coefficients follow them every sample, while the morph moves the weights do; a
// settled morph takes the weights from its target once per call, and only when a mode changed.
// Settling at the end of a call keeps the coefficients of the last smoothed values. Per frame:
//   y = F(input, weights);  out = input + wet (y - input)
//
// With the fold saturator (model 2) the loop can run away on loud input at high Rez: a stage
// state that is not finite or beyond 1e4 clears the filter (that frame's wet signal is 0), and
// the wet signal is kept within +-8. Models 0 and 1 are bounded by their saturators and run the
// arithmetic unguarded.
//
// A reset (start, rate change, transport clear) clears the filter and puts every smoothed value
// on its target; after a container started all its voices (applyInitialModulation), or when a
// shared voice takes its contextual start, the same again with the modulated values.
//
// Threading: audio thread (render, parameter changes, resets); onSettingsChanged on the thread
// that replaced the settings, with processing held.

#include <cmath>
#include <cstdint>

#include "dsp/core/kernels/Oversampling.h"
#include "dsp/core/kernels/XPanderFilter.h"
#include "engine/model/Dezipper.h"
#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/filters/XPanderFilterEffect.h"
#include "framework/core/Realtime.h"

namespace Dvk::Filter {

template <class F>
class XPanderFilterEffect::Voice : public DvkEffect::VoiceWithDryWetDezipper<DvkPlugin::DvkVoice> {
public:
    using Weights = Halvern::Dsp::XPanderWeights;
    using Stereo = Halvern::Dsp::StereoFloat;
    static constexpr float kWetLimit = 8.0f;

    explicit Voice(XPanderFilterEffect* owner) : VoiceWithDryWetDezipper(owner), xpander(*owner) {
        filter.clear();
        onSettingsChanged();
    }

    int32_t getNumChannels() const noexcept override { return 2; }

    void handleParameterChange(int32_t index, float value) noexcept override {
        VoiceWithDryWetDezipper::handleParameterChange(index, value);
        switch (index) {
        case kCutoff: {
            const float w = cutoffToFrequency(value) * xpander.getSamplePeriod();
            cutoff.setTarget(w < 0.49f ? w : 0.49f);
            break;
        }
        case kRez: rez.setTarget(value); break;
        case kModeA:
            rowA = &kModeTable[modeIndex(value)];
            modesChanged = true;
            break;
        case kModeB:
            rowB = &kModeTable[modeIndex(value)];
            modesChanged = true;
            break;
        case kMorph: morph.setTarget(value); break;
        default: break;
        }
    }

    void onSettingsChanged() noexcept override {
        const DvkXPanderFilterSettings& settings = xpander.getXPanderSettings();
        const float rate = xpander.getSampleRate();
        morph.coefficient =
            Dezipper::coefficientFor(settings.morphSmoothingTimeMs.load(std::memory_order_relaxed), rate);
        cutoff.coefficient =
            Dezipper::coefficientFor(settings.cutoffSmoothingTimeMs.load(std::memory_order_relaxed), rate);
        rez.coefficient = Dezipper::coefficientFor(settings.rezSmoothingTimeMs.load(std::memory_order_relaxed), rate);
        snapDryWet();
    }

    void updateVoice() noexcept override {
        VoiceWithDryWetDezipper::updateVoice();
        filter.clear();
        snap();
    }

    void applyInitialModulation() noexcept override {
        VoiceWithDryWetDezipper::applyInitialModulation();
        snap();
        filter.clear();
    }

    void startContextual() noexcept override {
        VoiceWithDryWetDezipper::startContextual();
        snap();
        filter.clear();
    }

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override {
        const bool coefficientsMove = !cutoff.settled || !rez.settled;
        const bool morphMoves = !morph.settled;
        const bool dryWetMoves = !dryWetSettled;
        if (coefficientsMove) {
            if (morphMoves)
                dryWetMoves ? run<true, true, true>(inputs, outputs, offset, frames)
                            : run<true, true, false>(inputs, outputs, offset, frames);
            else
                dryWetMoves ? run<true, false, true>(inputs, outputs, offset, frames)
                            : run<true, false, false>(inputs, outputs, offset, frames);
        } else if (morphMoves) {
            dryWetMoves ? run<false, true, true>(inputs, outputs, offset, frames)
                        : run<false, true, false>(inputs, outputs, offset, frames);
        } else {
            dryWetMoves ? run<false, false, true>(inputs, outputs, offset, frames)
                        : run<false, false, false>(inputs, outputs, offset, frames);
        }
        // Also after a call of 0 frames (whose loop still took a changed mode's weights).
        settleDryWet();
        morph.endBlock();
        cutoff.endBlock();
        rez.endBlock();
        return true;
    }

    F filter;
    bool modesChanged = true;
    Weights weights;
    const Weights* rowA = &kModeTable[0];
    const Weights* rowB = &kModeTable[0];
    Dezipper cutoff;
    Dezipper rez;
    Dezipper morph;

private:
    // Cutoff, rez and morph on their targets, the coefficients from the targets, "Dry/Wet" on
    // the voice's value of parameter 3 with its coefficient from the settings.
    void snap() noexcept {
        cutoff.jump();
        rez.jump();
        morph.jump();
        filter.setCoefficients(rez.target, cutoff.target);
        snapDryWet();
    }

    void snapDryWet() noexcept {
        dryWetCoefficient =
            Dezipper::coefficientFor(xpander.getXPanderSettings().dryWetSmoothingTimeMs.load(std::memory_order_relaxed),
                                     xpander.getSampleRate());
        dryWet = dryWetTarget = dryWetParameter();
        dryWetSettled = true;
    }

    // The Dezipper law on the base's dry/wet fields: one step, and the settle check.
    float stepDryWet() noexcept {
        if (dryWetSettled)
            return dryWetTarget;
        dryWet = dryWetTarget + (dryWet - dryWetTarget) * dryWetCoefficient;
        return dryWet;
    }
    void settleDryWet() noexcept {
        if (dryWetSettled)
            return;
        if (dryWetThreshold > std::fabs(dryWetTarget - dryWet)) {
            dryWetSettled = true;
            dryWet = dryWetTarget;
        } else {
            dryWet = (dryWet + 1e-24f) - 1e-24f;
        }
    }

    void takeModes() noexcept {
        weights = mixWeights(*rowA, *rowB, morph.target);
        modesChanged = false;
    }

    template <bool kCoefficientsMove, bool kMorphMoves, bool kDryWetMoves>
    void run(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
        if constexpr (!kMorphMoves) {
            if (modesChanged)
                takeModes();
        }
        F f = filter; // the state stays in registers for the call
        Weights w = weights;
        const float fixedWet = dryWetTarget;
        const float* inL = inputs[0] + offset;
        const float* inR = inputs[1] + offset;
        float* outL = outputs[0] + offset;
        float* outR = outputs[1] + offset;
        for (int32_t i = 0; i < frames; ++i) {
            if constexpr (kCoefficientsMove) {
                const float c = cutoff.settled ? cutoff.target : cutoff.next();
                const float r = rez.settled ? rez.target : rez.next();
                f.setCoefficients(r, c);
            }
            if constexpr (kMorphMoves)
                w = mixWeights(*rowA, *rowB, morph.next());
            const Stereo x = Halvern::Dsp::stereoFloat(inL[i], inR[i]);
            Stereo y = f.process(x, w);
            if constexpr (F::kModel != 0 && F::kModel != 1) {
                if (f.diverged()) {
                    f.clear();
                    y = Stereo(0.0f);
                }
                y = Halvern::Dsp::vmin(Halvern::Dsp::vmax(y, Stereo(-kWetLimit)), Stereo(kWetLimit));
            }
            float wet = fixedWet;
            if constexpr (kDryWetMoves)
                wet = stepDryWet();
            const Stereo out = x + Stereo(wet) * (y - x);
            outL[i] = out[0];
            outR[i] = out[1];
        }
        filter = f;
        weights = w;
    }

    XPanderFilterEffect& xpander;
};

} // namespace Dvk::Filter

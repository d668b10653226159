#pragma once
// Garrow::VALadder: what the two four-pole ladders (GarrowVAMoogFilter.h, GarrowVADiodeFilter.h)
// share: eight stages (the main ladder and the analog-matched one), the rate, the cutoff, q
// mapped to the feedback amount K by the ladder's own law (`Ladder::mapQ`), the input gain
// compensation and the matched-chain switch. A block start recomputes the ladder's coefficients
// only when cutoff or K differ from the stored ones, or the rate moved (see GarrowVAFilter.h).
//
// Threading: see GarrowVAFilter.h (audio thread only).

#include "dsp/core/va_filters/GarrowVAFilter.h"

namespace Garrow {

template <class Ladder, class Stage>
class VALadder : public IFilterBaseEx {
public:
    bool reset(double rate) noexcept override {
        sampleRate = rate;
        halfSamplePeriod = 1.0 / (2.0 * rate);
        for (Stage& stage : stages) stage.reset(rate);
        outputs.clear();
        return true;
    }

    void setParameters(const VAFilterSettings& settings) noexcept override {
        const double mapped = Ladder::mapQ(settings.q);
        if (vaValueDiffers(cutoff, settings.cutoff) || vaValueDiffers(K, mapped) || vaRateMoved(computedRate, sampleRate)) {
            cutoff = settings.cutoff;
            K = mapped;
            updateCoefficients();
            computedRate = sampleRate;
        }
        matchAnalog = settings.matchAnalog;
        gainCompensation = settings.gainCompensation;
    }

    const VAFilterOutputs& getOutputs() const noexcept { return outputs; }
    double getK() const noexcept { return K; }

protected:
    // `initialK`: the feedback amount until the first settings arrive.
    explicit VALadder(double initialK) noexcept : K(initialK) {}

    VAFilterOutputs outputs;
    Stage stages[8];
    double sampleRate = 44100.0;
    double halfSamplePeriod = 1.0;
    double cutoff = 0.0;
    double computedRate = 0.0;  // the rate of the last recomputation (0: none yet)
    bool matchAnalog = true;
    double K;
    double gainCompensation = 0.0;
};

} // namespace Garrow

#pragma once
// Garrow::VAKorg35Filter: Korg35-style filter of six one-pole stages; the low-pass path (two
// low-passes with a high-pass in the feedback) and the high-pass path (two high-passes with a
// low-pass in the feedback) both run on every sample. q (1..10) maps to the feedback amount
// K = (q - 1) x 0.1436666666666667 + 0.707 (0.707..2.0). The paths run with K but report their
// outputs divided by K (skipped when K is not above 0).
//
// Construction defaults: K = 0.707 (the mapping of q = 1), G = g = 0, alpha0 = 1.
//
// Threading: see GarrowVAFilter.h (audio thread only).
//
// Implementation files: GarrowVAKorg35Filter.cpp

#include "dsp/core/va_filters/GarrowVA1Filter.h"

namespace Garrow {

class VAKorg35Filter : public IFilterBaseEx {
public:
    static double mapQ(double q) noexcept { return (q - 1.0) * 0.1436666666666667 + 0.707; }

    bool reset(double sampleRate) noexcept override;
    bool updateCoefficients() noexcept override;
    const VAFilterOutputs* processSample(double in) noexcept override;
    void setParameters(const VAFilterSettings& settings) noexcept override;

    const VAFilterOutputs& getOutputs() const noexcept { return outputs; }

    struct Coefficients {
        double K, G, alpha0, g;
    };
    Coefficients getCoefficients() const noexcept { return {K, G, alpha0, g}; }
    // Takes K, G, alpha0 and g over and re-derives the stage alphas and betas from them.
    void setCoefficients(const Coefficients& c) noexcept;

private:
    void deriveStageCoefficients() noexcept;

    VAFilterOutputs outputs;
    VA1Filter lowpass1;
    VA1Filter lowpass2;
    VA1Filter feedbackHighpass;
    VA1Filter highpass1;
    VA1Filter highpass2;
    VA1Filter feedbackLowpass;
    double sampleRate = 44100.0;
    double halfSamplePeriod = 1.0;
    double cutoff = 0.0;
    double computedRate = 0.0;  // the rate of the last recomputation (0: none yet)
    double K = 0.707;
    double G = 0.0;
    double alpha0 = 1.0;
    double g = 0.0;
};

} // namespace Garrow

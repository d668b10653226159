#pragma once
// Garrow::VASVFilter: zero-delay-feedback state-variable filter (low-, high-, band-pass,
// band-stop and an analog-matched low-pass), optionally with tanh saturation of both integrator
// outputs. q (1..10) maps to Q = (q - 1) x 2.7555555555555555 + 0.707 (0.707..25.507); above
// Q 24.9 the damping term drops out and the filter self-oscillates.
//
// Threading: see GarrowVAFilter.h (audio thread only).
//
// Implementation files: GarrowVASVFilter.cpp

#include "dsp/core/va_filters/GarrowVAFilter.h"

namespace Garrow {

class VASVFilter : public IFilterBaseEx {
public:
    static double mapQ(double q) noexcept { return (q - 1.0) * 2.7555555555555555 + 0.707; }

    bool reset(double sampleRate) noexcept override;
    bool updateCoefficients() noexcept override;
    const VAFilterOutputs* processSample(double in) noexcept override;
    void setParameters(const VAFilterSettings& settings) noexcept override;

    const VAFilterOutputs& getOutputs() const noexcept { return outputs; }
    double getG() const noexcept { return g; }
    double getRho() const noexcept { return rho; }
    double getSigma() const noexcept { return sigma; }
    double getAlpha0() const noexcept { return alpha0; }
    // Coefficients taken over from another filter (the selector's copy).
    void setCoefficients(double newG, double newRho, double newSigma, double newAlpha0) noexcept {
        g = newG;
        rho = newRho;
        sigma = newSigma;
        alpha0 = newAlpha0;
    }

private:
    VAFilterOutputs outputs;
    double sampleRate = 44100.0;
    double halfSamplePeriod = 1.0;
    double cutoff = 0.0;
    double computedRate = 0.0;  // the rate of the last recomputation (0: none yet)
    double Q = 0.707;
    bool nonlinear = false;
    double s1 = 0.0;
    double s2 = 0.0;
    double g = 0.0;
    double rho = 1.0;
    double sigma = 0.0;
    double alpha0 = 1.0;
};

} // namespace Garrow

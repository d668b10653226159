#pragma once
// Garrow::VA1Filter: zero-delay-feedback one-pole filter (low-pass, high-pass, all-pass and the
// analog-matched low-pass), also the stage the ladders and the Korg35 filter are built of.
// alpha = G; beta is the stage's feedback gain, read by the filters that contain it
// (feedbackOutput() = beta x s). q is not used.
//
// Threading: see GarrowVAFilter.h (audio thread only).
//
// Implementation files: GarrowVA1Filter.cpp

#include "dsp/core/va_filters/GarrowVAFilter.h"

namespace Garrow {

class VA1Filter : public IFilterBaseEx {
public:
    bool reset(double sampleRate) noexcept override;
    bool updateCoefficients() noexcept override;
    const VAFilterOutputs* processSample(double in) noexcept override;
    void setParameters(const VAFilterSettings& settings) noexcept override;

    double feedbackOutput() const noexcept { return beta * s; }
    const VAFilterOutputs& getOutputs() const noexcept { return outputs; }

    double getAlpha() const noexcept { return alpha; }
    double getBeta() const noexcept { return beta; }
    double getState() const noexcept { return s; }
    void setAlpha(double a) noexcept { alpha = a; }
    void setBeta(double b) noexcept { beta = b; }

private:
    VAFilterOutputs outputs;
    double sampleRate = 44100.0;
    double halfSamplePeriod = 1.0;
    double cutoff = 0.0;
    double computedRate = 0.0;  // the rate of the last recomputation (0: none yet)
    double s = 0.0;
    double alpha = 1.0;
    double beta = 1.0;
};

} // namespace Garrow

#pragma once
// Garrow::VADiodeSubFilter, Garrow::VADiodeFilter: diode four-pole ladder. Its stages are coupled
// (each stage's input takes the next stage's feedback), so a stage carries six coefficients
// (input gain a0, alpha, beta, gamma, delta, epsilon) that the ladder writes row by row; D1-D4
// form the main ladder, D5-D8 the analog-matched ladder (run only while matchAnalog is set,
// scaled by the matched-output gain). q (1..10) maps to K = (q - 1) x 1.8888888888888888 (0..17).
// Only "LPF4" and "ANM_LPF4" are written.
//
// Threading: see GarrowVAFilter.h (audio thread only).
//
// Implementation files: GarrowVADiodeFilter.cpp

#include "dsp/core/va_filters/GarrowVAFilter.h"
#include "dsp/core/va_filters/GarrowVALadder.h"

namespace Garrow {

class VADiodeSubFilter : public IFilterBaseEx {
public:
    struct Row {
        double a0, alpha, beta, gamma, delta, epsilon;
    };

    bool reset(double sampleRate) noexcept override;
    bool updateCoefficients() noexcept override;
    const VAFilterOutputs* processSample(double in) noexcept override;
    void setParameters(const VAFilterSettings& settings) noexcept override;

    // beta x (delta x feedback + s): the value this stage feeds back to the previous one.
    double feedbackFrom(double feedback) const noexcept { return beta * (delta * feedback + s); }
    void setFeedbackInput(double feedback) noexcept { feedbackInput = feedback; }
    void setRow(const Row& row) noexcept;
    Row getRow() const noexcept { return {a0, alpha, beta, gamma, delta, epsilon}; }
    double getState() const noexcept { return s; }
    double getBeta() const noexcept { return beta; }

private:
    double a0 = 1.0;
    double alpha = 1.0;
    double beta = 1.0;
    double gamma = 1.0;
    double delta = 0.0;
    double epsilon = 0.0;
    VAFilterOutputs outputs;
    double sampleRate = 44100.0;
    double halfSamplePeriod = 1.0;
    double cutoff = 0.0;
    double computedRate = 0.0;  // the rate of the last recomputation (0: none yet)
    double s = 0.0;
    double feedbackInput = 0.0;
};

class VADiodeFilter : public VALadder<VADiodeFilter, VADiodeSubFilter> {
public:
    static double mapQ(double q) noexcept { return (q - 1.0) * 1.8888888888888888; }

    VADiodeFilter() noexcept;

    bool updateCoefficients() noexcept override;
    const VAFilterOutputs* processSample(double in) noexcept override;

    struct Coefficients {
        double alpha0, gamma, g234, g34, g4, fourthWeight;
        VADiodeSubFilter::Row rows[4];
        double gainCompensation, matchedGain, K;
    };
    Coefficients getCoefficients() const noexcept;
    // Takes the whole coefficient block over and copies the rows into the stages.
    void setCoefficients(const Coefficients& c) noexcept;

private:
    void copyRowsToStages() noexcept;

    double alpha0 = 1.0;
    double gamma = 0.0; // G1 G2 G3 G4
    double g234 = 0.0;
    double g34 = 0.0;
    double g4 = 0.0;
    double fourthWeight = 1.0;
    VADiodeSubFilter::Row rows[4];
    double matchedGain = 1.0;
};

} // namespace Garrow

#pragma once
// Garrow::VAMoogFilter: four-pole ladder of one-pole stages S1-S4 with global feedback K, plus a
// second chain S5-S8 of analog-matched stages fed by the same input (run only while matchAnalog
// is set; it takes no part in the feedback and keeps its state while off). q (1..10) maps to
// K = (q - 1) x 0.4444444444444444 (0..4); the input is scaled by 1 + gainCompensation x K.
//
// Threading: see GarrowVAFilter.h (audio thread only).
//
// Implementation files: GarrowVAMoogFilter.cpp

#include "dsp/core/va_filters/GarrowVA1Filter.h"
#include "dsp/core/va_filters/GarrowVALadder.h"

namespace Garrow {

class VAMoogFilter : public VALadder<VAMoogFilter, VA1Filter> {
public:
    static double mapQ(double q) noexcept { return (q - 1.0) * 0.4444444444444444; }

    VAMoogFilter() noexcept : VALadder(0.0) {}

    bool updateCoefficients() noexcept override;
    const VAFilterOutputs* processSample(double in) noexcept override;

    struct Coefficients {
        double K, G, alpha0, gainCompensation, g, g3Ratio, g2Ratio, g1Ratio, g0Ratio;
    };
    Coefficients getCoefficients() const noexcept {
        return {K, G, alpha0, gainCompensation, g, g3Ratio, g2Ratio, g1Ratio, g0Ratio};
    }
    // Takes the coefficients over and distributes them to the eight stages.
    void setCoefficients(const Coefficients& c) noexcept;

private:
    void distributeStageCoefficients() noexcept;

    double G = 0.0;
    double alpha0 = 1.0;
    double g = 0.0;
    double g3Ratio = 1.0; // G^3 / (1 + g)
    double g2Ratio = 1.0; // G^2 / (1 + g)
    double g1Ratio = 1.0; // G / (1 + g)
    double g0Ratio = 1.0; // 1 / (1 + g)
};

} // namespace Garrow

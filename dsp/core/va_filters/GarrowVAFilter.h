#pragma once
// Garrow::VAFilterSettings, Garrow::VAFilterOutputs, Garrow::IFilterBaseEx: the parameter
// record, the output record and the common interface of the scalar virtual-analog filters
// (one-pole, state-variable, Korg35, Moog and diode ladders) that process one double per call.
//
// Every filter is built from zero-delay-feedback one-pole stages (trapezoidal integration with a
// tangent-prewarped cutoff): g = tan(pi x cutoff / rate), G = g / (1 + g).
//
// Calling order: construct; reset(rate); setParameters at the start of every block;
// processSample once per sample; reset again whenever the rate changes. reset clears states and
// outputs but keeps the coefficients: they are recomputed when setParameters brings a cutoff or
// mapped q that differs (exact comparison, NaN counts as a change) from the stored one, and also
// when the rate has moved since the last recomputation: with the same cutoff and q the
// coefficients would otherwise stay those of the old rate, the cutoff off by the ratio of the
// rates until the next change.
// Nothing is checked: callers keep the cutoff in (0, rate / 2) and q within 1..10.
//
// Threading: plain values; each filter belongs to one voice and runs on the audio thread only.

#include <cmath>

namespace Garrow {

struct VAFilterSettings {
    int type = 0;                  // response of the selector (BremenFilter); others ignore it
    double cutoff = 0.0;           // hertz
    double q = 1.0;                // 1..10, mapped by each class
    double drive = 1.0;            // selector input drive
    bool nonlinear = false;        // tanh saturation inside the state-variable filter
    double gainCompensation = 0.0; // ladders scale their input by 1 + gainCompensation x K
    bool matchAnalog = true;       // ladders run their analog-matched chain
    bool limiter = true;           // selector output limiter
};

// Slot indices of VAFilterOutputs::filter. Slots 6, 7, 9, 11 and 13 are written by no class.
enum VAFilterOutput : int {
    LPF1 = 0,
    LPF2 = 1,
    LPF3 = 2,
    LPF4 = 3,
    HPF1 = 4,
    HPF2 = 5,
    BPF2 = 8,
    BSF2 = 10,
    APF1 = 12,
    ANM_LPF1 = 14,
    ANM_LPF2 = 15,
    ANM_LPF3 = 16,
    ANM_LPF4 = 17,
    kNumFilterOutputs = 18
};

struct VAFilterOutputs {
    double filter[kNumFilterOutputs] = {};
    void clear() noexcept {
        for (double& v : filter) v = 0.0;
    }
};

class IFilterBaseEx {
public:
    virtual bool reset(double sampleRate) noexcept = 0;
    virtual bool updateCoefficients() noexcept = 0;
    virtual const VAFilterOutputs* processSample(double in) noexcept = 0;
    virtual void setParameters(const VAFilterSettings& settings) noexcept = 0;
    virtual ~IFilterBaseEx() = default;
};

// True when a new value must be taken: any inequality, or either value NaN.
inline bool vaValueDiffers(double stored, double incoming) noexcept { return !(stored == incoming); }

// Whether the rate moved since the coefficients were last computed (`computedRate`, 0 before
// the first recomputation: the first one still waits for a cutoff other than the stored 0).
inline bool vaRateMoved(double computedRate, double rate) noexcept { return computedRate != 0.0 && computedRate != rate; }

// g = tan(2 pi x cutoff x half sample period) = tan(pi x cutoff / rate).
inline double vaPrewarp(double cutoff, double halfSamplePeriod) noexcept {
    return std::tan(6.283185307179586 * cutoff * halfSamplePeriod);
}

} // namespace Garrow

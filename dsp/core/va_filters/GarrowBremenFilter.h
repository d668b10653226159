#pragma once
// Garrow::BremenFilter: a selector holding one of each scalar virtual-analog filter; the type
// (0..13) picks the member and its response, any other type passes the driven input. Above a
// drive of 1.05 the input is shaped by tanh(drive x in) / tanh(drive) x P(min(drive, 10)). An
// optional limiter (peak envelope with 10 ms attack and 200 ms release, smoothed) pulls the
// output down to the limit.
//
// Limiter values no caller sets, chosen here as in Garrow::LinPeakDetector: envelope snap
// thresholds +/-1.1754944e-38 (a denormal envelope counts as 0), smoothing coefficient 0.8,
// limit 1.0 (full scale). Construction defaults follow a fresh VAFilterSettings: drive 1.0,
// type 0, matchAnalog and limiter on. Nothing in the system constructs a selector.
//
// Threading: see GarrowVAFilter.h (audio thread only).
//
// Implementation files: GarrowBremenFilter.cpp

#include "dsp/core/va_filters/GarrowVA1Filter.h"
#include "dsp/core/va_filters/GarrowVADiodeFilter.h"
#include "dsp/core/va_filters/GarrowVAKorg35Filter.h"
#include "dsp/core/va_filters/GarrowVAMoogFilter.h"
#include "dsp/core/va_filters/GarrowVASVFilter.h"

namespace Garrow {

class BremenFilter {
public:
    virtual ~BremenFilter() = default;
    virtual bool reset(double sampleRate) noexcept;
    virtual bool updateCoefficients() noexcept;
    virtual double processSample(double in) noexcept;
    virtual void setParameters(const VAFilterSettings& settings) noexcept;

    // Copies every member's coefficients, then drive, type, matchAnalog and limiter; cutoffs,
    // mapped Q, rates, states and the limiter's values stay.
    void copyCoefficientsTo(BremenFilter& target) const noexcept;

private:
    double driveInput(double in) const noexcept;
    double limit(double y) noexcept;

    VA1Filter onePole;
    VASVFilter stateVariable;
    VAKorg35Filter korg35;
    VAMoogFilter moog;
    VADiodeFilter diode;

    double attackStep = 0.0;
    double releaseCoefficient = 0.0;
    float limiterRate = 44100.0f;
    float limiterPeriod = 1.0f / 44100.0f;
    double envelope = 0.0;
    double smoothedLevel = 0.0;
    double snapHigh = 1.1754944e-38;
    double snapLow = -1.1754944e-38;
    double smoothingCoefficient = 0.8;
    double limitLevel = 1.0;

    double drive = 1.0;
    int type = 0;
    bool matchAnalog = true;
    bool limiter = true;
};

} // namespace Garrow

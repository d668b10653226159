/*
 * Sends each sample through an optional tanh drive, one filter model picked by type, and an
 * optional limiter. Rate and settings are handed to all five models, but processSample runs only
 * the selected one. The limiter keeps its own envelope between samples and depends on the steps
 * that reset derives from the rate, so reset must come before processing.
 */
#include "dsp/core/va_filters/GarrowBremenFilter.h"

#include <algorithm>

namespace Garrow {

bool BremenFilter::reset(double rate) noexcept {
    onePole.reset(rate);
    stateVariable.reset(rate);
    korg35.reset(rate);
    moog.reset(rate);
    diode.reset(rate);
    limiterRate = static_cast<float>(rate);
    limiterPeriod = 1.0f / limiterRate;
    const double r = static_cast<double>(limiterRate);
    // At 48 kHz attackStep is about 0.00457 and releaseCoefficient about 0.000229, so the envelope
    // rises much faster than it falls.
    attackStep = 1.0 - std::exp(-2.2 / (0.01 * r));
    releaseCoefficient = 1.0 - std::exp(-2.2 / (0.2 * r));
    envelope = 0.0;
    smoothedLevel = 0.0;
    return true;
}

bool BremenFilter::updateCoefficients() noexcept {
    onePole.updateCoefficients();
    stateVariable.updateCoefficients();
    korg35.updateCoefficients();
    moog.updateCoefficients();
    return true;
}

void BremenFilter::setParameters(const VAFilterSettings& settings) noexcept {
    onePole.setParameters(settings);
    stateVariable.setParameters(settings);
    korg35.setParameters(settings);
    moog.setParameters(settings);
    diode.setParameters(settings);
    drive = settings.drive;
    type = settings.type;
    matchAnalog = settings.matchAnalog;
    limiter = settings.limiter;
}

double BremenFilter::driveInput(double in) const noexcept {
    if (!(drive > 1.05)) return in;
    // The clamp limits only the polynomial's argument; the tanh below still uses the full drive.
    const double c = std::min(drive, 10.0);
    const double p = 0.999996 - 0.2979094 * c + 0.05881076 * c * c - 0.005281829 * c * c * c +
                     0.0001783854 * c * c * c * c;
    // Dividing by tanh(drive) maps an input of 1 to exactly p, which is about 0.6 at drive 2 and
    // 0.404 at drive 10.
    return std::tanh(drive * in) / std::tanh(drive) * p;
}

double BremenFilter::limit(double y) noexcept {
    const double e = envelope;
    // Tiny values on either side of zero count as zero for the release and the smoothing.
    const double e0 = ((e > 0.0 && e < snapHigh) || (e > snapLow && e < 0.0)) ? 0.0 : e;
    const double k = std::max(e0, 0.0);
    // The attack adds a fixed step whenever |y| exceeds the envelope, however large the gap, while
    // the release removes a share of the current level.
    envelope = e + (std::fabs(y) - e > 0.0 ? attackStep : 0.0) - releaseCoefficient * k;
    // Uses the level from before this sample's update, so the gain reacts one sample late.
    smoothedLevel = smoothingCoefficient * smoothedLevel + (1.0 - smoothingCoefficient) * k;
    // Below limitLevel the sample passes unchanged; a smoothed level of twice limitLevel halves
    // it.
    return limitLevel - smoothedLevel > 0.0 ? y : y * limitLevel / smoothedLevel;
}

double BremenFilter::processSample(double in) noexcept {
    const double x = driveInput(in);
    // Only low-pass outputs have a matched variant here; for the other responses matchAnalog does
    // not affect which output is read.
    const auto pick = [this](const VAFilterOutputs* out, int plain, int matched) {
        return out->filter[matchAnalog ? matched : plain];
    };
    double y = x;
    switch (type) {
    case 0: y = pick(onePole.processSample(x), LPF1, ANM_LPF1); break;
    case 1: y = onePole.processSample(x)->filter[HPF1]; break;
    case 2: y = onePole.processSample(x)->filter[APF1]; break;
    case 3: y = pick(stateVariable.processSample(x), LPF2, ANM_LPF2); break;
    case 4: y = stateVariable.processSample(x)->filter[HPF2]; break;
    case 5: y = stateVariable.processSample(x)->filter[BPF2]; break;
    case 6: y = stateVariable.processSample(x)->filter[BSF2]; break;
    case 7: y = pick(korg35.processSample(x), LPF2, ANM_LPF2); break;
    case 8: y = korg35.processSample(x)->filter[HPF2]; break;
    // Types 9 to 12 run the same ladder call and differ only in the output they read.
    case 9: y = pick(moog.processSample(x), LPF1, ANM_LPF1); break;
    case 10: y = pick(moog.processSample(x), LPF2, ANM_LPF2); break;
    case 11: y = pick(moog.processSample(x), LPF3, ANM_LPF3); break;
    case 12: y = pick(moog.processSample(x), LPF4, ANM_LPF4); break;
    case 13: y = pick(diode.processSample(x), LPF4, ANM_LPF4); break;
    // An unknown type yields the driven input unfiltered, still subject to the limiter.
    default: break;
    }
    return limiter ? limit(y) : y;
}

// Copies coefficients and switches but not the limiter's envelope, smoothed level or rate-derived
// steps, so target needs its own reset at the same rate.
void BremenFilter::copyCoefficientsTo(BremenFilter& target) const noexcept {
    target.onePole.setAlpha(onePole.getAlpha());
    target.onePole.setBeta(onePole.getBeta());
    target.stateVariable.setCoefficients(stateVariable.getG(), stateVariable.getRho(), stateVariable.getSigma(),
                                         stateVariable.getAlpha0());
    target.korg35.setCoefficients(korg35.getCoefficients());
    target.moog.setCoefficients(moog.getCoefficients());
    target.diode.setCoefficients(diode.getCoefficients());
    target.drive = drive;
    target.type = type;
    target.matchAnalog = matchAnalog;
    target.limiter = limiter;
}

} // namespace Garrow

/*
 * Turns a crossover frequency into the warp c and one coefficient pair per allpass branch, which
 * the per-sample process reads. setFrequency leaves the filter state alone, so a running crossover
 * can be retuned; reset clears the state too.
 */
#include "dsp/core/helpers/AllpassCrossover.h"

#include <cmath>

namespace Vantor::Q6Z {

namespace {
// For c = 0 this gives k1 = 0 and k2 = -a, the values reset loads directly.
void sectionCoefficients(double c, double a, double& k1, double& k2) noexcept {
    const double denominator = 1.0 + a * c * c;
    k1 = 2.0 * c * (1.0 + a) / denominator;
    k2 = -(a + c * c) / denominator;
}
} // namespace

void AllpassCrossover::reset() noexcept {
    x1 = x2 = a1 = a2 = b1 = b2 = c1 = 0.0;
    offset = static_cast<double>(-1e-10f);
    baseA = 0.1489;
    baseB = 0.6017;
    // Half the Nyquist frequency: c = 0, computed in single precision.
    c = 0.0;
    kA1 = static_cast<double>(static_cast<float>(0.0));
    kA2 = static_cast<double>(-static_cast<float>(baseA));
    kB1 = 0.0;
    kB2 = static_cast<double>(-static_cast<float>(baseB));
}

double allpassWarp(double x) noexcept {
    if (!(x >= 0.00039999998989515007))
        x = 0.00039999998989515007;
    const double theta = x > 0.999 ? 1.5692255943591604 : 1.5707963705062866 * x;
    // At x = 0.5, θ is π/4 and c is 0; lower frequencies move c toward 1, higher ones toward -1.
    return (std::cos(theta) - std::sin(theta)) / (std::cos(theta) + std::sin(theta));
}

void AllpassCrossover::setFrequency(double x) noexcept {
    c = allpassWarp(x);
    sectionCoefficients(c, baseA, kA1, kA2);
    sectionCoefficients(c, baseB, kB1, kB2);
}

} // namespace Vantor::Q6Z

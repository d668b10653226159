/*
 * Holds the filter's parameter table and turns sample rate, cutoff and resonance into the
 * coefficients that the per-frame recursion reads. setRate settles the retention shares, update
 * the rest. Neither clears the integrator states, so a new cutoff takes over mid-note.
 */
#include "engine/modules/filters/garrow/GarrowSvfFilter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Dvk::Filter {

namespace {

constexpr ParameterSpec kGarrowSvfFilterSpecs[] = {
    ParameterSpec::custom("Cutoff", 0.5f, &GarrowLaws::cutoffText),
    ParameterSpec::percent("Rez", 0.0f),
    ParameterSpec::onOff("SEM", 0.0f),
    ParameterSpec::custom("Output", 0.0f, &DvkGarrowSVFFilter::outputText),
};

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kGarrowSvfFilterSpecs) == DvkGarrowSVFFilter::kNumParameters);
const ParameterTable DvkGarrowSVFFilter::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kGarrowSvfFilterSpecs, &DvkEffect::kParameterTable);

void GarrowSvfKernel::setRate(float rate) noexcept {
    GarrowKernelBase::setRate(rate);
    keep = std::max(0.0f, 1.0f - 44100.0f / rate);
    saturatedShare = 1.0f - keep;
}

float GarrowSvfKernel::prewarpedDamping(float q, float g, float theta) noexcept {
    const float analogue = 2.0f * (1.0f / (2.0f * q));
    const float warped = std::tanh(theta * analogue) * (1.0f + g * g) / g;
    // At g = 0 the quotient is 0 / 0, a NaN; the comparison is then false and picks the analogue
    // value, where std::max(warped, analogue) would return the NaN.
    return warped > analogue ? warped : analogue;
}

void GarrowSvfKernel::update(float cutoffHz, float resonance) noexcept {
    const float q = qOf(resonance);
    if (unchanged(cutoffHz, q))
        return;
    const float theta = 6.2831855f * cutoffHz * halfPeriod;
    g = std::tan(theta);
    const float damping = prewarpedDamping(q, g, theta);
    alpha0 = 1.0f / (g * g + (g * damping + 1.0f));
    // Q passes 24.9 at a resonance near 9.78 of 10; alpha0 still contains the damping.
    rho = q > 24.9f ? g : damping + g;
    const float ratio = sampleRate * 0.5f / cutoffHz;
    sigma = 1.0f / (g * (ratio * ratio));
}

} // namespace Dvk::Filter

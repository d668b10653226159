#include "engine/modules/filters/garrow/GarrowSvfFilter.h"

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

void GarrowSvfKernel::update(float cutoffHz, float resonance) noexcept {
    const float q = qOf(resonance);
    if (unchanged(cutoffHz, q))
        return;
    g = std::tan(6.2831855f * cutoffHz * halfPeriod);
    const float damping = 2.0f * (1.0f / (2.0f * q));
    alpha0 = 1.0f / (g * g + (g * 2.0f * (1.0f / (2.0f * q)) + 1.0f));
    rho = q > 24.9f ? g : damping + g;
    const float ratio = sampleRate * 0.5f / cutoffHz;
    sigma = 1.0f / (g * (ratio * ratio));
}

} // namespace Dvk::Filter

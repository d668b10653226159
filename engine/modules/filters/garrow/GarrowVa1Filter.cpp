/*
 * Supplies the one-pole filter's parameter table and reduces its cutoff to the single gain alpha
 * that process reads for each sample.
 */
#include "engine/modules/filters/garrow/GarrowVa1Filter.h"

#include <cmath>
#include <iterator>

namespace Dvk::Filter {

namespace {

constexpr ParameterSpec kGarrowVa1FilterSpecs[] = {
    ParameterSpec::custom("Cutoff", 0.5f, &GarrowLaws::cutoffText),
    ParameterSpec::custom("Output", 0.0f, &DvkGarrowVa1Filter::outputText),
};

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kGarrowVa1FilterSpecs) == DvkGarrowVa1Filter::kNumParameters);
const ParameterTable DvkGarrowVa1Filter::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kGarrowVa1FilterSpecs, &DvkEffect::kParameterTable);

void GarrowVa1Kernel::update(float cutoffHz, float /*resonance*/) noexcept {
    // The constant 0 stands in for the ignored resonance, so a resonance change alone never forces
    // a new tangent.
    if (unchanged(cutoffHz, 0.0f))
        return;
    const float g = std::tan(cutoffHz * 6.2831855f * halfPeriod);
    // A cutoff at a quarter of the rate gives g = 1 and alpha = 0.5.
    alpha = g / (1.0f + g);
}

} // namespace Dvk::Filter

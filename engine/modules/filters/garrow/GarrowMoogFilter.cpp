#include "engine/modules/filters/garrow/GarrowMoogFilter.h"

#include <cmath>
#include <iterator>

namespace Dvk::Filter {

namespace {

constexpr ParameterSpec kSpecs[] = {
    ParameterSpec::custom("Cutoff", 0.5f, &GarrowLaws::cutoffText),
    ParameterSpec::percent("Rez", 0.0f),
    ParameterSpec::percent("Bass Comp", 0.0f),
    ParameterSpec::custom("Output", 0.0f, &DvkGarrowMoogFilter::outputText),
};

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kSpecs) == DvkGarrowMoogFilter::kNumParameters);
const ParameterTable DvkGarrowMoogFilter::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kSpecs, &DvkEffect::kParameterTable);

void GarrowMoogKernel::update(float cutoffHz, float resonance) noexcept {
    const float feedback = feedbackOf(resonance);
    if (unchanged(cutoffHz, feedback))
        return;
    k = feedback;
    g = prewarp(cutoffHz);
    bigG = g / (g + 1.0f);
    alpha0 = 1.0f / ((((k * bigG) * bigG) * bigG) * bigG + 1.0f);
    const float h = 1.0f / (g + 1.0f);
    beta[3] = h;
    beta[2] = bigG * h;
    beta[1] = bigG * beta[2];
    beta[0] = bigG * beta[1];
    stageAlpha = bigG;
}

} // namespace Dvk::Filter

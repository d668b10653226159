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
    // The rate counts too: after a rate change the same cutoff needs new coefficients.
    if (cutoffHz == lastCutoff && feedback == lastK && sampleRate == lastRate)
        return;
    lastCutoff = cutoffHz;
    lastK = feedback;
    lastRate = sampleRate;
    k = feedback;
    g = static_cast<float>(std::tan(static_cast<double>(halfPeriod) * (static_cast<double>(cutoffHz) * 6.283185307179586)));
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

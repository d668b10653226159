/*
 * Lists the filter's own three parameters after the shared effect ones, and derives from cutoff
 * and resonance the coefficients both networks run on.
 */
#include "engine/modules/filters/garrow/GarrowKorg35Filter.h"

#include <iterator>

namespace Dvk::Filter {

namespace {

// Keep the order of the Parameter enum (5, 6, 7): the assertion below checks only the count.
constexpr ParameterSpec kGarrowKorg35FilterSpecs[] = {
    ParameterSpec::custom("Cutoff", 0.5f, &GarrowLaws::cutoffText),
    ParameterSpec::percent("Rez", 0.0f),
    ParameterSpec::custom("Output", 0.0f, &DvkGarrowKorg35Filter::outputText),
};

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kGarrowKorg35FilterSpecs) ==
              DvkGarrowKorg35Filter::kNumParameters);
const ParameterTable DvkGarrowKorg35Filter::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kGarrowKorg35FilterSpecs, &DvkEffect::kParameterTable);

void GarrowKorg35Kernel::update(float cutoffHz, float resonance) noexcept {
    const float feedback = feedbackOf(resonance);
    if (unchanged(cutoffHz, feedback))
        return;
    k = feedback;
    inverseK = k != 0.0f ? 1.0f / k : 1.0f;
    g = prewarp(cutoffHz);
    const float h = 1.0f / (g + 1.0f);
    bigG = g * h;
    // For K = 2 the divisor is smallest at G = 0.5, where it is 0.5 and alpha0 is 2.
    alpha0 = 1.0f / ((k * bigG) * bigG + (1.0f - k * bigG));
    // The first stages' betas keep their initial 1, as process() never reads them.
    beta[kLowpass2] = (1.0f - bigG) * k * h;
    beta[kFeedbackHighpass] = -h;
    beta[kHighpass2] = -bigG * h;
    beta[kFeedbackLowpass] = h;
}

} // namespace Dvk::Filter

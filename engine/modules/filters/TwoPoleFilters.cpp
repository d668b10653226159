/*
 * Turns the cutoff and radius parameters into the coefficients of one complex pair and builds the
 * voices and response displays of the two filters that use it. Voices update their own pair as
 * parameters change, while the displays start from storedPair. Each computeResponse writes out its
 * filter's step rule for a single impulse, so a change to a step has to be repeated there.
 */
#include "engine/modules/filters/TwoPoleFilters.h"

#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "dsp/core/kernels/FastSin.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Filter {

namespace {

std::string twoPoleFiltersCutoffText(const Halvern::InternalPlugin& /*owner*/, float value) {
    return Halvern::formatFrequency(TwoPoleFamilyEffect::cutoffToFrequency(value));
}

// The nearest whole percentage, ties to even, without a unit.
std::string radiusText(const Halvern::InternalPlugin& /*owner*/, float value) {
    const float rounded = std::rint(value * 100.0f);
    // Converting NaN or infinity to an integer is undefined, hence the check; 0.125 gives 12.5 and
    // shows as 12.
    return std::isfinite(rounded) ? fmt::format("{}", static_cast<int64_t>(rounded)) : "0";
}

// The entries take the indices after the base's, 5 and 6, so their order must match the Parameter
// enum; the assertion below checks only the count.
constexpr ParameterSpec kTwoPoleFiltersSpecs[] = {
    ParameterSpec::custom("Cutoff", 0.5f, &twoPoleFiltersCutoffText),
    // Unnamed: hosts and scripts find it by its index.
    ParameterSpec::custom("", 0.0f, &radiusText),
};

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kTwoPoleFiltersSpecs) == TwoPoleFamilyEffect::kNumParameters);
const ParameterTable TwoPoleFamilyEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kTwoPoleFiltersSpecs, &DvkEffect::kParameterTable);

TwoPoleFamilyEffect::TwoPoleFamilyEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkFilter(instrument, uid) {
    waveformVersion = 1;
}

bool TwoPoleFamilyEffect::isResponseParameter(int32_t index) const noexcept {
    return index == kCutoff || index == kRadius;
}

float TwoPoleFamilyEffect::cutoffToFrequency(float value) noexcept {
    return 1.75f * noteFrequency(127.0f * value);
}

float TwoPoleFamilyEffect::pairCosine(float hertz, float samplePeriod) noexcept {
    const float q = hertz * samplePeriod;
    // x counts quarter turns and the added 1 turns the sine into a cosine: q = 0.25 gives x = 2
    // and a cosine of 0. NaN fails both comparisons and ends as q = 0.
    const float x = q > 0.499f ? 2.996f : (q > 0.0f ? q : 0.0f) * 4.0f + 1.0f;
    return Halvern::Dsp::fastSinPiWith<Halvern::Dsp::CubicSineCore>(x);
}

// c1 depends on both cosine and radius, so each setter recomputes it from the stored other half
// and they may be called in either order.
void TwoPoleFamilyEffect::Pair::setCosine(float c) noexcept {
    cosine = c;
    c1 = cosine * radius * 2.0f;
    c2 = radius * radius;
}

void TwoPoleFamilyEffect::Pair::setRadius(float r) noexcept {
    radius = r;
    c1 = cosine * radius * 2.0f;
    c2 = radius * radius;
}

TwoPoleFamilyEffect::Pair TwoPoleFamilyEffect::storedPair() const noexcept {
    Pair p;
    p.setRadius(radiusOf(getParameter(kRadius)));
    p.setCosine(pairCosine(cutoffToFrequency(getParameter(kCutoff)), getSamplePeriod()));
    return p;
}

// ---- two poles --------------------------------------------------------------------------

float TwoPolesLowpassEffect::clip(float y) noexcept {
    // The cubic reaches exactly this limit with zero slope at 1.5, (1 - 0.3333) x 1.5 = 1, so the
    // curve has no corner there.
    if (y > 1.5f)
        return 1.0f;
    if (y < -1.5f)
        return -1.0f;
    return (1.0f - 0.14814815f * y * y) * y;
}

std::unique_ptr<Halvern::IVoiceManager> TwoPolesLowpassEffect::createVoiceManager() {
    // A non-zero processing level gets a single voice, otherwise there is one for each of
    // getNumVoices().
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice<TwoPolesLowpassEffect>>>(this, 2, voices);
}

void TwoPolesLowpassEffect::computeResponse(std::vector<float>& response) {
    const Pair p = storedPair();
    float y1 = 0.0f, y2 = 0.0f;
    for (size_t n = 0; n < response.size(); ++n) {
        // This is step with x = 1 on the first sample and 0 afterwards: x - (x + y2) c2 leaves 1 -
        // c2 for the impulse.
        const float y = clip(p.c1 * y1 - p.c2 * y2 + (n == 0 ? 1.0f - p.c2 : 0.0f));
        response[n] = y;
        y2 = y1;
        y1 = y;
    }
}

// ---- two zeros --------------------------------------------------------------------------

std::unique_ptr<Halvern::IVoiceManager> TwoZeroesHighpassEffect::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice<TwoZeroesHighpassEffect>>>(this, 2, voices);
}

void TwoZeroesHighpassEffect::computeResponse(std::vector<float>& response) {
    const Pair p = storedPair();
    // With no feedback the response ends after three samples; radius 1 and cosine 0 give 1, 0, 1
    // and then silence.
    for (size_t n = 0; n < response.size(); ++n)
        response[n] = n == 0 ? 1.0f : n == 1 ? -p.c1 : n == 2 ? p.c2 : 0.0f;
}

} // namespace Dvk::Filter

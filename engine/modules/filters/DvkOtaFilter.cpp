/*
 * Implements the module side of a multimode filter: its parameter table, stored settings, choice
 * of voice class and displayed response. The cutoff text, range and parser, the response and the
 * voices share one mapping from parameter value through a tuning note to Hz, so a change to it
 * must be mirrored in the parser. Settings live in an object owned by the module but also
 * registered with the base, which ties construction and destruction to a fixed order. Voice
 * creation turns two of those settings into template arguments.
 */
#include "engine/modules/filters/DvkOtaFilter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "dsp/core/kernels/DualSvfWithFeedback.h"
#include "engine/modules/filters/DvkOtaFilterVoice.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/TuningScale.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Filter {

namespace {

// The cast is unchecked, so these callbacks may only sit in the parameter table of a DvkOtaFilter.
const DvkOtaFilter& asOta(const Halvern::InternalPlugin& owner) {
    return static_cast<const DvkOtaFilter&>(owner);
}

std::string otaFilterCutoffText(const Halvern::InternalPlugin& owner, float value) {
    return Halvern::formatFrequency(asOta(owner).cutoffToFrequency(value));
}

std::pair<float, float> otaFilterCutoffRange(const Halvern::InternalPlugin& owner) {
    return {asOta(owner).cutoffToFrequency(0.0f), asOta(owner).cutoffToFrequency(1.0f)};
}

// Inverts cutoffToFrequency: with offset 12, a frequency at note 75.5 gives (75.5 - 12) / 127 =
// 0.5. The result is not limited to 0..1 here.
float otaFilterCutoffFromHertz(const Halvern::InternalPlugin& owner, float hertz) {
    return (Halvern::TuningScale::getDefault().getNote(hertz) - asOta(owner).getCutoffOffset()) / 127.0f;
}

std::string otaFilterModeText(const Halvern::InternalPlugin& /*owner*/, float value) {
    static constexpr const char* kModes[] = {"LP", "HP", "BP"};
    // modeOf returns 0..2 for any float, which keeps the index inside the three names.
    return kModes[DvkOtaFilter::modeOf(value)];
}

// Rows are numbered from kNumEffectParameters in this order, so they must follow the Parameter
// enum.
constexpr ParameterSpec kOtaFilterSpecs[] = {
    ParameterSpec::custom("Cutoff", 0.5f, &otaFilterCutoffText)
        .shownRange(&otaFilterCutoffRange)
        .parsedBy(&otaFilterCutoffFromHertz),
    ParameterSpec::percent("Rez", 0.5f),
    ParameterSpec::onOff("12dB", 0.0f),
    ParameterSpec::custom("Mode", 0.0f, &otaFilterModeText),
};

void otaFilterReadBool(const picojson::value& object, const char* key, std::atomic<bool>& into) {
    bool v = false;
    if (Halvern::jsonGetBool(object, key, v))
        into = v;
}

void otaFilterReadNumber(const picojson::value& object, const char* key, std::atomic<float>& into) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    double v = 0.0;
    // The finiteness test keeps NaN and infinity out of the cutoff mapping and the smoothing
    // times.
    if (member != nullptr && member->is<double>() && Halvern::jsonReadDouble(*member, v) && std::isfinite(v))
        into = static_cast<float>(v);
}

template <int N, bool approx>
std::unique_ptr<Halvern::IVoiceManager> otaFilterMakeManager(DvkOtaFilter* module, int32_t voices) {
    using V = DvkOtaFilter::Voice<Halvern::Dsp::DualSvfWithFeedback<float, N, approx>>;
    return std::make_unique<Halvern::VoiceManager<V>>(module, 2, voices);
}

} // namespace

// Checks the count only (5 + 4 = 9); two swapped rows would still compile.
static_assert(DvkEffect::kNumEffectParameters + std::size(kOtaFilterSpecs) == DvkOtaFilter::kNumParameters);
const ParameterTable DvkOtaFilter::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kOtaFilterSpecs, &DvkEffect::kParameterTable);

// ---- settings ---------------------------------------------------------------------------

void DvkOtaFilter::DvkOtaFilterSettings::getState(picojson::value& value) {
    // An object passed in keeps its other members; any other JSON type is replaced by an empty
    // object.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["monoInput"] = picojson::value(monoInput.load());
    members["oversample"] = picojson::value(static_cast<int64_t>(oversample.load()));
    members["cutoffApproximation"] = picojson::value(cutoffApproximation.load());
    members["cutoffOffset"] = picojson::value(static_cast<double>(cutoffOffset.load()));
    members["cutoffSmoothingTimeMs"] = picojson::value(static_cast<double>(cutoffSmoothingTimeMs.load()));
    members["rezSmoothingTimeMs"] = picojson::value(static_cast<double>(rezSmoothingTimeMs.load()));
}

bool DvkOtaFilter::DvkOtaFilterSettings::setState(const picojson::value& value) {
    // Resetting first means a missing key ends at its default, not at the value of the previously
    // loaded state. A non-object also leaves the defaults behind, although it returns false.
    reset();
    if (!value.is<picojson::object>())
        return false;
    otaFilterReadBool(value, "monoInput", monoInput);
    int64_t amount = 0;
    const picojson::value* member = Halvern::jsonMember(value, "oversample");
    // Assigned only after a successful read, because the initial 0 of amount is itself a valid
    // choice (N = 1) and differs from the default 1.
    if (member != nullptr && Halvern::jsonIsNumber(*member) && Halvern::jsonReadInt64(*member, amount))
        oversample = amount;
    otaFilterReadBool(value, "cutoffApproximation", cutoffApproximation);
    otaFilterReadNumber(value, "cutoffOffset", cutoffOffset);
    otaFilterReadNumber(value, "cutoffSmoothingTimeMs", cutoffSmoothingTimeMs);
    otaFilterReadNumber(value, "rezSmoothingTimeMs", rezSmoothingTimeMs);
    return true;
}

// These values repeat the member initialisers in the header; change both together, or a new module
// and a reset one will differ.
void DvkOtaFilter::DvkOtaFilterSettings::reset() {
    monoInput = false;
    oversample = 1;
    cutoffApproximation = true;
    cutoffOffset = 12.0f;
    cutoffSmoothingTimeMs = 50.0f;
    rezSmoothingTimeMs = 20.0f;
}

// ---- module -----------------------------------------------------------------------------

DvkOtaFilter::DvkOtaFilter(InstrumentServices* instrument, const std::string& uid)
    : DvkFilter(instrument, uid), otaSettings(std::make_unique<DvkOtaFilterSettings>()) {
    // Starts above 0 because getWaveformProvider passes on only a non-zero version.
    waveformVersion = 1;
    setSettings(otaSettings.get());
}

DvkOtaFilter::~DvkOtaFilter() {
    // Members are destroyed before the base class, so the base must drop its pointer before
    // otaSettings frees the object.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> DvkOtaFilter::createVoiceManager() {
    // A non-zero processing level needs a single shared voice; level 0 gets one per note.
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    const bool approx = otaSettings->cutoffApproximation.load(std::memory_order_relaxed);
    // The setting is an exponent: N = 2^oversample, so 2 gives four sub-steps.
    switch (otaSettings->oversample.load(std::memory_order_relaxed)) {
    case 0: return approx ? otaFilterMakeManager<1, true>(this, voices) : otaFilterMakeManager<1, false>(this, voices);
    case 1: return approx ? otaFilterMakeManager<2, true>(this, voices) : otaFilterMakeManager<2, false>(this, voices);
    case 2: return approx ? otaFilterMakeManager<4, true>(this, voices) : otaFilterMakeManager<4, false>(this, voices);
    default: return nullptr;
    }
}

bool DvkOtaFilter::isResponseParameter(int32_t index) const noexcept {
    // Relies on the four enum values being contiguous (5..8); the effect base's parameters, such
    // as Dry/Wet, lie below and do not count.
    return index >= kCutoff && index <= kMode;
}

void DvkOtaFilter::computeResponse(std::vector<float>& response) {
    Halvern::Dsp::DualSvfWithFeedback<float, 4, true> core;
    // The cutoff is passed as a fraction of the sample rate (Hz times sample period). Rez 0.5
    // gives damping 1, and Rez 1 gives 0.
    core.setCoefficients(cutoffToFrequency(getParameter(kCutoff)) * getSamplePeriod(), 2.0f - 2.0f * getParameter(kRez));
    const bool twelve = getParameter(kTwelveDb) > 0.5f;
    const int32_t mode = modeOf(getParameter(kMode));
    for (size_t n = 0; n < response.size(); ++n) {
        const float x = n == 0 ? 1.0f : 0.0f;
        using Core = decltype(core);
        // Mode and slope are template arguments, so they are packed into one case number, as the
        // voice's render does: HP at 12 dB is 1 * 2 + 1 = 3.
        switch (mode * 2 + (twelve ? 1 : 0)) {
        case 0: response[n] = core.processSample<Core::lowPass, false>(x, 0); break;
        case 1: response[n] = core.processSample<Core::lowPass, true>(x, 0); break;
        case 2: response[n] = core.processSample<Core::highPass, false>(x, 0); break;
        case 3: response[n] = core.processSample<Core::highPass, true>(x, 0); break;
        case 4: response[n] = core.processSample<Core::bandPass, false>(x, 0); break;
        default: response[n] = core.processSample<Core::bandPass, true>(x, 0); break;
        }
    }
}

float DvkOtaFilter::cutoffToFrequency(float value) const noexcept {
    // With the default offset 12, value 0.5 is note 75.5 and the full range runs from note 12 to
    // 139.
    return noteFrequency(127.0f * value + getCutoffOffset());
}

int32_t DvkOtaFilter::getParameterValueCount(int32_t index) const {
    return index == kMode ? 3 : DvkFilter::getParameterValueCount(index);
}

int32_t DvkOtaFilter::modeOf(float value) noexcept {
    // Adding 0.5 makes truncation round to the nearest mode: 0.24 gives 0.98, mode 0; 0.25 gives
    // 1.0, mode 1; 0.75 gives 2.0, mode 2.
    const float m = 2.0f * value + 0.5f;
    if (!(m >= 0.0f))
        return 0;  // also NaN
    // The inner limit comes before the cast because converting a float too large for int32_t is
    // undefined; the outer one turns 3 into 2.
    return std::min(static_cast<int32_t>(std::min(m, 3.0f)), 2);
}

bool DvkOtaFilter::isMonoInput() const noexcept {
    // Relaxed order is enough here and in the getters below, since each setting is read as an
    // independent value.
    return otaSettings->monoInput.load(std::memory_order_relaxed);
}

float DvkOtaFilter::getCutoffOffset() const noexcept {
    return otaSettings->cutoffOffset.load(std::memory_order_relaxed);
}

float DvkOtaFilter::getCutoffSmoothingTimeMs() const noexcept {
    return otaSettings->cutoffSmoothingTimeMs.load(std::memory_order_relaxed);
}

float DvkOtaFilter::getRezSmoothingTimeMs() const noexcept {
    return otaSettings->rezSmoothingTimeMs.load(std::memory_order_relaxed);
}

} // namespace Dvk::Filter

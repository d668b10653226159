/*
 * Provides a one-pole filter module with low-pass, high-pass and band-pass modes. A knob value
 * becomes a frequency, then a fraction of the sample rate, then the coefficient g that sets how
 * fast the filter follows its input. The display curve is written directly from the closed form of
 * the impulse response, without running a voice. Settings are held in atomics, owned here and lent
 * to the base class until destruction.
 */
#include "engine/modules/filters/OneZeroLowpassEffect.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/modules/filters/OneZeroLowpassVoice.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Filter {

namespace {

std::string oneZeroLowpassCutoffText(const Halvern::InternalPlugin& /*owner*/, float value) {
    return Halvern::formatFrequency(OneZeroLowpassEffect::cutoffToFrequency(value));
}

// The value indexes the names directly, so their order must match the mode numbers, and modeOf
// must never return more than the last index.
std::string oneZeroLowpassModeText(const Halvern::InternalPlugin& /*owner*/, float value) {
    static constexpr const char* kModes[] = {"LowPass", "HiPass", "Bandpass"};
    return kModes[OneZeroLowpassEffect::modeOf(value)];
}

constexpr ParameterSpec kOneZeroLowpassSpecs[] = {
    ParameterSpec::custom("Cutoff", 0.5f, &oneZeroLowpassCutoffText),
    // Unnamed: hosts and scripts find it by its index.
    ParameterSpec::custom("", 0.0f, &oneZeroLowpassModeText),
};

} // namespace

// A parameter added to the specs but not to the enumeration, or the reverse, stops the build here.
static_assert(DvkEffect::kNumEffectParameters + std::size(kOneZeroLowpassSpecs) ==
              OneZeroLowpassEffect::kNumParameters);
const ParameterTable OneZeroLowpassEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kOneZeroLowpassSpecs, &DvkEffect::kParameterTable);

// ---- settings ---------------------------------------------------------------------------

void OneZeroLowpassEffect::OneZeroLowpassSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["monoInput"] = picojson::value(monoInput.load());
    members["cutoffSmoothingTimeMs"] = picojson::value(static_cast<double>(cutoffSmoothingTimeMs.load()));
}

bool OneZeroLowpassEffect::OneZeroLowpassSettings::setState(const picojson::value& value) {
    // Resetting first makes absent or mistyped members fall back to their defaults, even when the
    // call then returns false.
    reset();
    if (!value.is<picojson::object>())
        return false;
    bool mono = false;
    if (Halvern::jsonGetBool(value, "monoInput", mono))
        monoInput = mono;
    const picojson::value* time = Halvern::jsonMember(value, "cutoffSmoothingTimeMs");
    double ms = 0.0;
    // A negative time is stored and saved back unchanged; getCutoffSmoothingTimeMs is what turns
    // it into 0 for its callers.
    if (time != nullptr && time->is<double>() && Halvern::jsonReadDouble(*time, ms) && std::isfinite(ms))
        cutoffSmoothingTimeMs = static_cast<float>(ms);
    return true;
}

void OneZeroLowpassEffect::OneZeroLowpassSettings::reset() {
    monoInput = false;
    cutoffSmoothingTimeMs = 0.0f;
}

// ---- module -----------------------------------------------------------------------------

OneZeroLowpassEffect::OneZeroLowpassEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkFilter(instrument, uid), rcSettings(std::make_unique<OneZeroLowpassSettings>()) {
    waveformVersion = 1;
    setSettings(rcSettings.get());
}

// The base class must drop its pointer while the settings still exist, as this class's members are
// destroyed before the base.
OneZeroLowpassEffect::~OneZeroLowpassEffect() {
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> OneZeroLowpassEffect::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, voices);
}

bool OneZeroLowpassEffect::isResponseParameter(int32_t index) const noexcept {
    return index == kCutoff || index == kMode;
}

// Maps a cutoff, as a fraction of the sample rate, to g by a cubic in nested form. It is 0 at f =
// 0 and rises steadily: f = 0.1 gives about 0.256 and f = 0.5 gives 0.759.
float OneZeroLowpassEffect::rcCoefficient(float f) noexcept {
    return ((1.448f * f - 3.482f) * f + 2.897f) * f;
}

int32_t OneZeroLowpassEffect::modeOf(float value) noexcept {
    // Adding 0.5 before truncation rounds to the nearest mode: values below 0.25 give 0, from 0.25
    // to below 0.75 give 1, and from 0.75 up give 2.
    const float m = 2.0f * value + 0.5f;
    if (!(m >= 0.0f))
        return kLowPass;  // also NaN
    // The inner limit comes before the integer conversion because converting a huge or infinite
    // float would be undefined.
    return std::min(static_cast<int32_t>(std::min(m, 3.0f)), static_cast<int32_t>(kBandPass));
}

// The factor of 1.75 is part of the law, so the text shown to the user includes it as well.
float OneZeroLowpassEffect::cutoffToFrequency(float value) noexcept {
    return noteFrequency(127.0f * value) * 1.75f;
}

bool OneZeroLowpassEffect::isMonoInput() const noexcept {
    return rcSettings->monoInput.load(std::memory_order_relaxed);
}

float OneZeroLowpassEffect::getCutoffSmoothingTimeMs() const noexcept {
    const float ms = rcSettings->cutoffSmoothingTimeMs.load(std::memory_order_relaxed);
    // A negative time counts as none: its glide factor would be above 1 and the cutoff would run
    // away from its target.
    return ms > 0.0f && std::isfinite(ms) ? ms : 0.0f;
}

void OneZeroLowpassEffect::computeResponse(std::vector<float>& response) {
    // Every mode writes element 0 without a further check, so an empty buffer has to leave here.
    if (response.empty())
        return;
    const float f = cutoffToFrequency(getParameter(kCutoff)) * getSamplePeriod();
    const float g = rcCoefficient(f);
    const int32_t mode = modeOf(getParameter(kMode));
    const size_t n = response.size();
    if (mode == kLowPass) {
        response[0] = g;
        // Each sample keeps 1 - g of the one before: g = 0.25 gives 0.25, 0.1875, 0.140625.
        for (size_t i = 1; i < n; ++i)
            response[i] = response[i - 1] * (1.0f - g);
        return;
    }
    // The high-pass impulse response.
    response[0] = 1.0f - g;
    // The high-pass is the impulse minus the low-pass, so after the first sample it is the
    // low-pass tail negated: g = 0.25 gives 0.75, -0.1875, -0.140625. Sample 1 needs its own
    // formula because the impulse is present only in sample 0.
    if (n > 1)
        response[1] = (response[0] - 1.0f) * (1.0f - g);
    for (size_t i = 2; i < n; ++i)
        response[i] = response[i - 1] * (1.0f - g);
    if (mode == kHighPass)
        return;
    // Band-pass: the high-pass through the low-pass.
    float previous = g * response[0];
    response[0] = previous;
    for (size_t i = 1; i < n; ++i) {
        // Filtering in place works because each high-pass sample is read before it is overwritten,
        // and the filter state lives in the local variable. With g = 0.25 the first two results
        // are 0.1875 and 0.09375.
        previous = previous + (response[i] - previous) * g;
        response[i] = previous;
    }
}

} // namespace Dvk::Filter

/*
 * Sets up the three-band module: its parameter table, its saved frequency ranges and the mapping
 * from a parameter value to Hz. The text callbacks and the voices share frequencyForValue, so the
 * text shown and the cutoff requested agree. The module owns the ranges in one settings object;
 * the base holds a raw pointer to it, which the constructor registers and the destructor
 * withdraws.
 */
#include "engine/modules/effects/Crossover3BandsEffect.h"

#include <iterator>

#include "engine/model/SettingsValues.h"
#include "engine/modules/effects/Crossover3BandsVoice.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

namespace {

constexpr CrossoverEffect::Band kCrossover3BandsBands[] = {
    {"low", "_LOW", "Low Processor"},
    {"mid", "_MID", "Mid Processor"},
    {"hi", "_HI", "Hi Processor"},
};

// Entry k is the text of solo index k, so the order follows the bands: a value of 0.5 gives
// trunc(0.5 x 3 + 0.5) = 2, "Mid".
constexpr std::string_view kCrossover3BandsSoloTexts[] = {"OFF", "Low", "Mid", "Hi"};

// The index is a template argument because the callback receives only the owner and the value. The
// downcast requires the owner to be a Crossover3BandsEffect.
template <int32_t Index>
std::string crossover3BandsFrequencyText(const Halvern::InternalPlugin& owner, float value) {
    return CrossoverEffect::frequencyText(
        static_cast<const Crossover3BandsEffect&>(owner).frequencyForValue(Index, value));
}

constexpr ParameterSpec kCrossover3BandsSpecs[] = {
    ParameterSpec::custom("Low", 0.0f, &crossover3BandsFrequencyText<Crossover3BandsEffect::kLow>),
    ParameterSpec::custom("Hi", 0.0f, &crossover3BandsFrequencyText<Crossover3BandsEffect::kHi>),
    ParameterSpec::choice("Soloed Band", 0.0f, kCrossover3BandsSoloTexts, &CrossoverEffect::soloChoice<3>),
};

} // namespace

// Compares counts only: a spec added without an enum entry fails here, but two swapped specs do
// not.
static_assert(DvkEffect::kNumEffectParameters + std::size(kCrossover3BandsSpecs) ==
              Crossover3BandsEffect::kNumParameters);
const ParameterTable Crossover3BandsEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kCrossover3BandsSpecs, &DvkEffect::kParameterTable);

// ---- settings ---------------------------------------------------------------------------

void Crossover3BandsEffect::CrossoverSettings::getState(picojson::value& value) {
    // An existing object keeps its other members; a value of another type is replaced.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["minLow"] = picojson::value(static_cast<double>(minLow.load()));
    members["maxLow"] = picojson::value(static_cast<double>(maxLow.load()));
    members["minHigh"] = picojson::value(static_cast<double>(minHigh.load()));
    members["maxHigh"] = picojson::value(static_cast<double>(maxHigh.load()));
    members["approximateCutoff"] = picojson::value(approximateCutoff.load());
}

bool Crossover3BandsEffect::CrossoverSettings::setState(const picojson::value& value) {
    // Resetting first keeps limits of an earlier state from surviving when the new one lacks their
    // keys.
    reset();
    if (!value.is<picojson::object>())
        return false;
    float number = 0.0f;
    bool flag = false;
    if (readFiniteFloat(value, "minLow", number))
        minLow = number;
    if (readFiniteFloat(value, "maxLow", number))
        maxLow = number;
    if (readFiniteFloat(value, "minHigh", number))
        minHigh = number;
    if (readFiniteFloat(value, "maxHigh", number))
        maxHigh = number;
    if (Halvern::jsonGetBool(value, "approximateCutoff", flag))
        approximateCutoff = flag;
    return true;
}

void Crossover3BandsEffect::CrossoverSettings::reset() {
    minLow = 100.0f;
    maxLow = 2000.0f;
    minHigh = 2500.0f;
    maxHigh = 5000.0f;
    approximateCutoff = false;
}

// ---- module -----------------------------------------------------------------------------

Crossover3BandsEffect::Crossover3BandsEffect(InstrumentServices* instrument, const std::string& uid)
    : CrossoverEffect(instrument, uid, kCrossover3BandsBands),
      crossoverSettings(std::make_unique<CrossoverSettings>()) {
    setSettings(crossoverSettings.get());
}

Crossover3BandsEffect::~Crossover3BandsEffect() {
    // Members are destroyed before the base class, so the base has to drop its pointer while the
    // settings still exist.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> Crossover3BandsEffect::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voicesToAllocate());
}

float Crossover3BandsEffect::frequencyForValue(int32_t index, float value) const noexcept {
    constexpr auto relaxed = std::memory_order_relaxed;
    const CrossoverSettings& s = *crossoverSettings;
    const float low = index == kHi ? s.minHigh.load(relaxed) : s.minLow.load(relaxed);
    const float high = index == kHi ? s.maxHigh.load(relaxed) : s.maxLow.load(relaxed);
    // With the default limits, kLow at 0.5 gives 100 + (2000 - 100) x 0.5 = 1050 Hz. A minimum
    // above its maximum makes the frequency fall as the value rises.
    return low + (high - low) * value;
}

bool Crossover3BandsEffect::isApproximateCutoff() const noexcept {
    return crossoverSettings->approximateCutoff.load(std::memory_order_relaxed);
}

} // namespace Dvk

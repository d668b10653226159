/*
 * Defines the two-band crossover's parameters, settings and module. The parameter table extends
 * the effect base's with a frequency and a solo choice, and the frequency text uses the same
 * frequencyForValue law that the module offers to its callers. The module owns its settings and
 * lends the base a raw pointer to them for as long as it lives.
 */
#include "engine/modules/effects/Crossover2BandsEffect.h"

#include <iterator>

#include "engine/model/SettingsValues.h"
#include "engine/modules/effects/Crossover2BandsVoice.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

namespace {

constexpr CrossoverEffect::Band kCrossover2BandsBands[] = {
    {"low", "_LOW", "Low Processor"},
    {"hi", "_HI", "Hi Processor"},
};

// One entry more than there are bands: index 0 is no solo, and bands follow in table order from 1.
constexpr std::string_view kCrossover2BandsSoloTexts[] = {"OFF", "Low", "Hi"};

std::string crossover2BandsFrequencyText(const Halvern::InternalPlugin& owner, float value) {
    // The downcast holds because this function is used only in this class's own parameter table.
    return CrossoverEffect::frequencyText(static_cast<const Crossover2BandsEffect&>(owner).frequencyForValue(value));
}

constexpr ParameterSpec kCrossover2BandsSpecs[] = {
    ParameterSpec::custom("Frequency", 0.5f, &crossover2BandsFrequencyText),
    ParameterSpec::choice("Soloed Band", 0.0f, kCrossover2BandsSoloTexts, &CrossoverEffect::soloChoice<2>),
};

} // namespace

// Ties the enum to the table: 5 base parameters plus 2 here make 7, so a spec added without its
// enum entry stops the build.
static_assert(DvkEffect::kNumEffectParameters + std::size(kCrossover2BandsSpecs) ==
              Crossover2BandsEffect::kNumParameters);
const ParameterTable Crossover2BandsEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kCrossover2BandsSpecs, &DvkEffect::kParameterTable);

// ---- settings ---------------------------------------------------------------------------

void Crossover2BandsEffect::CrossoverSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["minFreq"] = picojson::value(static_cast<double>(minFreq.load()));
    members["maxFreq"] = picojson::value(static_cast<double>(maxFreq.load()));
    members["precision"] = picojson::value(precision.load());
}

bool Crossover2BandsEffect::CrossoverSettings::setState(const picojson::value& value) {
    // Runs before the type test, so a rejected value still leaves the defaults in place.
    reset();
    if (!value.is<picojson::object>())
        return false;
    float number = 0.0f;
    int64_t whole = 0;
    if (readFiniteFloat(value, "minFreq", number))
        minFreq = number;
    if (readFiniteFloat(value, "maxFreq", number))
        maxFreq = number;
    // A key that cannot be read leaves precision at 0.
    if (Halvern::jsonGetInt64(value, "precision", whole))
        precision = whole;
    return true;
}

void Crossover2BandsEffect::CrossoverSettings::reset() {
    minFreq = 100.0f;
    maxFreq = 7000.0f;
    precision = 0;
}

// ---- module -----------------------------------------------------------------------------

Crossover2BandsEffect::Crossover2BandsEffect(InstrumentServices* instrument, const std::string& uid)
    : CrossoverEffect(instrument, uid, kCrossover2BandsBands),
      crossoverSettings(std::make_unique<CrossoverSettings>()) {
    setSettings(crossoverSettings.get());
}

Crossover2BandsEffect::~Crossover2BandsEffect() {
    // The owned settings are destroyed before the base class, so the base must drop its pointer
    // first.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> Crossover2BandsEffect::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voicesToAllocate());
}

float Crossover2BandsEffect::frequencyForValue(float value) const noexcept {
    const float low = crossoverSettings->minFreq.load(std::memory_order_relaxed);
    const float high = crossoverSettings->maxFreq.load(std::memory_order_relaxed);
    // With the default ends, 0.25 gives 100 + 6900 x 0.25 = 1825 Hz; with the ends swapped it
    // gives 5275 Hz.
    return low + (high - low) * value;
}

int64_t Crossover2BandsEffect::getPrecision() const noexcept {
    return crossoverSettings->precision.load(std::memory_order_relaxed);
}

} // namespace Dvk

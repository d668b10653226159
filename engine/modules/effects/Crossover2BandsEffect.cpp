#include "engine/modules/effects/Crossover2BandsEffect.h"

#include <iterator>

#include "engine/model/SettingsValues.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

namespace {

constexpr CrossoverEffect::Band kBands[] = {
    {"low", "_LOW", "Low Processor"},
    {"hi", "_HI", "Hi Processor"},
};

constexpr std::string_view kSoloTexts[] = {"OFF", "Low", "Hi"};

std::string frequencyText(const Halvern::InternalPlugin& owner, float value) {
    return CrossoverEffect::frequencyText(static_cast<const Crossover2BandsEffect&>(owner).frequencyForValue(value));
}

constexpr ParameterSpec kSpecs[] = {
    ParameterSpec::custom("Frequency", 0.5f, &frequencyText),
    ParameterSpec::choice("Soloed Band", 0.0f, kSoloTexts, &CrossoverEffect::soloChoice<2>),
};

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kSpecs) == Crossover2BandsEffect::kNumParameters);
const ParameterTable Crossover2BandsEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kSpecs, &DvkEffect::kParameterTable);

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
    reset();
    if (!value.is<picojson::object>())
        return false;
    float number = 0.0f;
    int64_t whole = 0;
    if (readFiniteFloat(value, "minFreq", number))
        minFreq = number;
    if (readFiniteFloat(value, "maxFreq", number))
        maxFreq = number;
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
    : CrossoverEffect(instrument, uid, kBands), crossoverSettings(std::make_unique<CrossoverSettings>()) {
    setSettings(crossoverSettings.get());
}

Crossover2BandsEffect::~Crossover2BandsEffect() {
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> Crossover2BandsEffect::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voicesToAllocate());
}

float Crossover2BandsEffect::frequencyForValue(float value) const noexcept {
    const float low = crossoverSettings->minFreq.load(std::memory_order_relaxed);
    const float high = crossoverSettings->maxFreq.load(std::memory_order_relaxed);
    return low + (high - low) * value;
}

int64_t Crossover2BandsEffect::getPrecision() const noexcept {
    return crossoverSettings->precision.load(std::memory_order_relaxed);
}

// ---- voice ------------------------------------------------------------------------------

void Crossover2BandsEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    if (index == kFrequency)
        frequencyChanged = true;
    BandVoice::handleParameterChange(index, value);
}

void Crossover2BandsEffect::Voice::updateCrossovers() noexcept {
    if (!frequencyChanged)
        return;
    frequencyChanged = false;
    stage.setCutoff(module->frequencyForValue(heldValue(kFrequency)), module->getSampleRate(), module->getPrecision());
}

void Crossover2BandsEffect::Voice::split(float* const* inputs, int32_t offset, int32_t count,
                                         float* const* bands) noexcept {
    const float* left = inputs[0] + offset;
    const float* right = inputs[1] + offset;
    for (int32_t i = 0; i < count; ++i) {
        float low[2], high[2];
        stage.process(left[i], right[i], low, high);
        bands[0][i] = low[0];
        bands[1][i] = low[1];
        bands[2][i] = high[0];
        bands[3][i] = high[1];
    }
}

} // namespace Dvk

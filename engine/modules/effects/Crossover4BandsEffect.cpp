/*
 * Sets up the four-band module: its band chains, its parameter table, its saved frequency ranges
 * and the mapping from a parameter value to Hz. Three crossover parameters each have a range of
 * their own in the settings, and both the displayed text and the voices' cutoffs come from
 * frequencyForValue. The settings object is owned here and lent to the base by raw pointer between
 * constructor and destructor.
 */
#include "engine/modules/effects/Crossover4BandsEffect.h"

#include <iterator>

#include "engine/model/SettingsValues.h"
#include "engine/modules/effects/Crossover4BandsVoice.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

namespace {

// Entry k describes the chain that processes the pair 2k and 2k + 1 written by Voice::split, so
// the entries must run from the lowest band to the highest.
constexpr CrossoverEffect::Band kCrossover4BandsBands[] = {
    {"low", "_LOW", "Low Processor"},
    {"Mid1", "_MID1", "Mid1 Processor"},
    {"Mid2", "_MID2", "Mid2 Processor"},
    {"hi", "_HI", "Hi Processor"},
};

// Indexed by the result of soloChoice<4>: 0.75 gives trunc(0.75 x 4 + 0.5) = 3, "Mid2".
constexpr std::string_view kCrossover4BandsSoloTexts[] = {"OFF", "Low", "Mid1", "Mid2", "Hi"};

template <int32_t Index>
std::string crossover4BandsFrequencyText(const Halvern::InternalPlugin& owner, float value) {
    return CrossoverEffect::frequencyText(
        static_cast<const Crossover4BandsEffect&>(owner).frequencyForValue(Index, value));
}

// The order must match the Parameter enum, as the specs are numbered on from the base's. "Soloed
// Band" has to follow the three crossovers directly, because getSoloParameter computes its index
// as 5 + 4 - 1 = 8.
constexpr ParameterSpec kCrossover4BandsSpecs[] = {
    ParameterSpec::custom("Low", 0.5f, &crossover4BandsFrequencyText<Crossover4BandsEffect::kLow>),
    ParameterSpec::custom("Mid", 0.5f, &crossover4BandsFrequencyText<Crossover4BandsEffect::kMid>),
    ParameterSpec::custom("Hi", 0.5f, &crossover4BandsFrequencyText<Crossover4BandsEffect::kHi>),
    ParameterSpec::choice("Soloed Band", 0.0f, kCrossover4BandsSoloTexts, &CrossoverEffect::soloChoice<4>),
};

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kCrossover4BandsSpecs) ==
              Crossover4BandsEffect::kNumParameters);
const ParameterTable Crossover4BandsEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kCrossover4BandsSpecs, &DvkEffect::kParameterTable);

// ---- settings ---------------------------------------------------------------------------

void Crossover4BandsEffect::CrossoverSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["minLowFreq"] = picojson::value(static_cast<double>(minLowFreq.load()));
    members["maxLowFreq"] = picojson::value(static_cast<double>(maxLowFreq.load()));
    members["minMidFreq"] = picojson::value(static_cast<double>(minMidFreq.load()));
    members["maxMidFreq"] = picojson::value(static_cast<double>(maxMidFreq.load()));
    members["minHiFreq"] = picojson::value(static_cast<double>(minHiFreq.load()));
    members["maxHiFreq"] = picojson::value(static_cast<double>(maxHiFreq.load()));
    // Stored as an integer rather than widened to double like the frequencies, so a large value
    // stays exact.
    members["precision"] = picojson::value(precision.load());
}

bool Crossover4BandsEffect::CrossoverSettings::setState(const picojson::value& value) {
    reset();
    if (!value.is<picojson::object>())
        return false;
    // Scratch values for the readers below; a setting is assigned only when its reader reports
    // success, so a failed read leaves the default from reset in place.
    float number = 0.0f;
    int64_t whole = 0;
    if (readFiniteFloat(value, "minLowFreq", number))
        minLowFreq = number;
    if (readFiniteFloat(value, "maxLowFreq", number))
        maxLowFreq = number;
    if (readFiniteFloat(value, "minMidFreq", number))
        minMidFreq = number;
    if (readFiniteFloat(value, "maxMidFreq", number))
        maxMidFreq = number;
    if (readFiniteFloat(value, "minHiFreq", number))
        minHiFreq = number;
    if (readFiniteFloat(value, "maxHiFreq", number))
        maxHiFreq = number;
    if (Halvern::jsonGetInt64(value, "precision", whole))
        precision = whole;
    return true;
}

void Crossover4BandsEffect::CrossoverSettings::reset() {
    // These values repeat the member initializers in the class. Change both together, or a new
    // module and a reset one would start with different ranges.
    minLowFreq = 20.0f;
    maxLowFreq = 500.0f;
    minMidFreq = 700.0f;
    maxMidFreq = 3500.0f;
    minHiFreq = 4000.0f;
    maxHiFreq = 8000.0f;
    precision = 0;
}

// ---- module -----------------------------------------------------------------------------

Crossover4BandsEffect::Crossover4BandsEffect(InstrumentServices* instrument, const std::string& uid)
    : CrossoverEffect(instrument, uid, kCrossover4BandsBands),
      crossoverSettings(std::make_unique<CrossoverSettings>()) {
    // The base is constructed before crossoverSettings exists, so the pointer can be handed over
    // only here, in the body.
    setSettings(crossoverSettings.get());
}

Crossover4BandsEffect::~Crossover4BandsEffect() {
    // Withdrawn before the unique_ptr frees the settings, since the base outlives this class's
    // members.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> Crossover4BandsEffect::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voicesToAllocate());
}

float Crossover4BandsEffect::frequencyForValue(int32_t index, float value) const noexcept {
    constexpr auto relaxed = std::memory_order_relaxed;
    const CrossoverSettings& s = *crossoverSettings;
    // The low range is the fallback: an index other than kMid or kHi is treated as kLow.
    float low = s.minLowFreq.load(relaxed);
    float high = s.maxLowFreq.load(relaxed);
    if (index == kMid) {
        low = s.minMidFreq.load(relaxed);
        high = s.maxMidFreq.load(relaxed);
    } else if (index == kHi) {
        low = s.minHiFreq.load(relaxed);
        high = s.maxHiFreq.load(relaxed);
    }
    // With the default limits, kHi at 0.25 gives 4000 + (8000 - 4000) x 0.25 = 5000 Hz. The value
    // is not clamped, so one outside 0 to 1 extrapolates beyond the limits.
    return low + (high - low) * value;
}

int64_t Crossover4BandsEffect::getPrecision() const noexcept {
    return crossoverSettings->precision.load(std::memory_order_relaxed);
}

} // namespace Dvk

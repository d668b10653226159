/*
 * Gives the decimator module its parameter table, its stored settings and its voices. The maximum
 * in the settings turns a normalised "Amount" into a factor: getDownsamplingAmount serves both the
 * shown text and the voices, and decimatorAmountFromText inverts it for typed numbers. The
 * settings object is owned here and only lent to the base class as a bare pointer.
 */
#include "engine/modules/effects/shaping/DecimatorEffect.h"

#include <fmt/format.h>

#include <iterator>

#include "engine/modules/effects/shaping/DecimatorVoice.h"
#include "engine/modules/effects/shaping/ShapingHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Fx {

namespace {

// The cast is unchecked; it holds because the callbacks below are reached only through this
// module's own parameter table.
const DecimatorEffect& asDecimator(const Halvern::InternalPlugin& owner) {
    return static_cast<const DecimatorEffect&>(owner);
}

// Fixed notation with six decimals: the product's format is "{:2f}" (a width of 2, not a
// precision), and its texts read "1.000000".
std::string decimatorAmountText(const Halvern::InternalPlugin& owner, float value) {
    return fmt::format("{:2f}", asDecimator(owner).getDownsamplingAmount(value));
}

float decimatorAmountFromText(const Halvern::InternalPlugin& owner, float factor) {
    const float span = asDecimator(owner).getDecimatorSettings().maxDownsamplingAmount.load() - 1.0f;
    // A maximum of 1 maps every "Amount" to the factor 1, so there is nothing to invert and the
    // division below would be by zero.
    if (span == 0.0f)
        return 0.0f;
    // With a maximum of 32, the text 16.5 gives 15.5 / 31 = 0.5. Adding 0.0f turns a negative
    // zero, as from a factor of 1 over a negative span, into a plain zero.
    const float v = (factor - 1.0f) / span + 0.0f;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

std::pair<float, float> decimatorAmountRange(const Halvern::InternalPlugin& owner) {
    return {1.0f, asDecimator(owner).getDecimatorSettings().maxDownsamplingAmount.load()};
}

constexpr ParameterSpec kDecimatorSpecs[] = {
    ParameterSpec::custom("Amount", 0.0f, &decimatorAmountText)
        .shownRange(&decimatorAmountRange)
        .parsedBy(&decimatorAmountFromText),
    ParameterSpec::percent("Unused", 0.0f),
};

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kDecimatorSpecs) == DecimatorEffect::kNumParameters);
const ParameterTable DecimatorEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kDecimatorSpecs, &DvkEffect::kParameterTable);

// ---- settings -------------------------------------------------------------------------------

void DecimatorEffect::DecimatorSettings::getState(picojson::value& value) {
    // An object passed in keeps its other members; only the two keys below are written.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["maxDownsamplingAmount"] = picojson::value(static_cast<double>(maxDownsamplingAmount.load()));
    members["oversample"] = picojson::value(oversample.load());
}

bool DecimatorEffect::DecimatorSettings::setState(const picojson::value& value) {
    // Defaults come first, so they also stand when the value is rejected.
    reset();
    if (!value.is<picojson::object>())
        return false;
    readSettingFloat(value, "maxDownsamplingAmount", maxDownsamplingAmount);
    readSettingBool(value, "oversample", oversample);
    return true;
}

void DecimatorEffect::DecimatorSettings::reset() {
    maxDownsamplingAmount = 32.0f;
    oversample = false;
}

// ---- module ---------------------------------------------------------------------------------

DecimatorEffect::DecimatorEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid), decimatorSettings(std::make_unique<DecimatorSettings>()) {
    setSettings(decimatorSettings.get());
}

DecimatorEffect::~DecimatorEffect() {
    // The member that owns the settings is destroyed before the base class, which must not be left
    // with a dangling pointer.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> DecimatorEffect::createVoiceManager() {
    // Any processing level but 0 runs one shared voice instead of one per note.
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, voices);
}

float DecimatorEffect::getDownsamplingAmount(float value) const noexcept {
    return (decimatorSettings->maxDownsamplingAmount.load(std::memory_order_relaxed) - 1.0f) * value + 1.0f;
}

} // namespace Dvk::Fx

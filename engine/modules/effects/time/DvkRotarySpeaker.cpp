/*
 * Defines the rotary speaker's parameters, the settings that give their ranges and the creation of
 * its voices. A normalized parameter value passes through one linear interpolation between two
 * atomic settings, and the display text, the shown range and typed input all go through the same
 * four public conversion methods, so they agree with each other. One key table drives saving,
 * loading and resetting of the settings. The module owns the settings object and lends the base a
 * raw pointer to it from construction until destruction.
 */
#include "engine/modules/effects/time/DvkRotarySpeaker.h"

#include <fmt/format.h>

#include <iterator>
#include <optional>
#include <utility>

#include "engine/modules/effects/shaping/ShapingHelpers.h"
#include "engine/modules/effects/time/RotarySpeakerVoice.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/TypedValueText.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Fx {

namespace {

// The cast is unchecked. It holds because the callbacks below are reached through kRotarySpecs,
// which only this module's parameter table uses.
const DvkRotarySpeaker& asRotary(const Halvern::InternalPlugin& owner) {
    return static_cast<const DvkRotarySpeaker&>(owner);
}

// Linear from low at x = 0 to high at x = 1, without clamping. With the default bottom speeds 40
// and 342, x = 0.5 gives 40 + 302 * 0.5 = 191 RPM. Nothing requires low to be the smaller one.
float rotaryRange(const std::atomic<float>& low, const std::atomic<float>& high, float x) noexcept {
    const float a = low.load(std::memory_order_relaxed);
    return a + (high.load(std::memory_order_relaxed) - a) * x;
}

std::string rotaryBottomText(const Halvern::InternalPlugin& owner, float x) {
    return fmt::format("{:.1f} RPM", asRotary(owner).bottomRpm(x));
}

std::string rotaryTopText(const Halvern::InternalPlugin& owner, float x) {
    return fmt::format("{:.1f} RPM", asRotary(owner).topRpm(x));
}

std::string rotarySplitText(const Halvern::InternalPlugin& owner, float x) {
    return Halvern::formatFrequency(asRotary(owner).splitHz(x));
}

std::string rotaryHornText(const Halvern::InternalPlugin& owner, float x) {
    return Halvern::formatFrequency(asRotary(owner).hornHz(x));
}

// The shown ranges are the settings' (a typed number reads back linearly over them).
std::pair<float, float> rotaryBottomRange(const Halvern::InternalPlugin& owner) {
    return {asRotary(owner).bottomRpm(0.0f), asRotary(owner).bottomRpm(1.0f)};
}

std::pair<float, float> rotaryTopRange(const Halvern::InternalPlugin& owner) {
    return {asRotary(owner).topRpm(0.0f), asRotary(owner).topRpm(1.0f)};
}

std::pair<float, float> rotarySplitRange(const Halvern::InternalPlugin& owner) {
    return {asRotary(owner).splitHz(0.0f), asRotary(owner).splitHz(1.0f)};
}

std::pair<float, float> rotaryHornRange(const Halvern::InternalPlugin& owner) {
    return {asRotary(owner).hornHz(0.0f), asRotary(owner).hornHz(1.0f)};
}

// Rows must stay in the order of the Parameter enum, from kBottomSpeed (5) to kHornRez (10),
// because a row's position decides its index.
constexpr ParameterSpec kRotarySpecs[] = {
    ParameterSpec::custom("Bottom Speed", 0.0f, &rotaryBottomText).shownRange(&rotaryBottomRange),
    ParameterSpec::custom("Top Speed", 0.0f, &rotaryTopText).shownRange(&rotaryTopRange),
    ParameterSpec::custom("Split Frequency", 1.0f, &rotarySplitText).shownRange(&rotarySplitRange),
    ParameterSpec::percent("Split Rez", 0.25f),
    ParameterSpec::custom("Horn Frequency", 1.0f, &rotaryHornText).shownRange(&rotaryHornRange),
    ParameterSpec::percent("Horn Rez", 0.15f),
};

} // namespace

// Catches a row added or removed without the enum following, here 5 + 6 == 11. Two swapped rows
// still pass.
static_assert(DvkEffect::kNumEffectParameters + std::size(kRotarySpecs) == DvkRotarySpeaker::kNumParameters);
const ParameterTable DvkRotarySpeaker::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kRotarySpecs, &DvkEffect::kParameterTable);

// ---- settings -------------------------------------------------------------------------------

namespace {

// Ties a JSON key to a settings field through a pointer to member, so that one loop can serve each
// field.
struct RotaryKey {
    const char* name;
    std::atomic<float> DvkRotarySpeaker::RotarySpeakerSettings::*field;
    float defaultValue;
};

using RotarySettingsType = DvkRotarySpeaker::RotarySpeakerSettings;

// The defaults repeat the field initializers in the header; change both together, or a fresh
// object and a reset one will differ. The key strings are the saved format, so renaming one makes
// older states fall back to its default.
constexpr RotaryKey kRotaryKeys[] = {
    {"minLowSpeedRpm", &RotarySettingsType::minLowSpeedRpm, 40.0f},
    {"maxLowSpeedRpm", &RotarySettingsType::maxLowSpeedRpm, 342.0f},
    {"minUpSpeedRpm", &RotarySettingsType::minUpSpeedRpm, 48.0f},
    {"maxUpSpeedRpm", &RotarySettingsType::maxUpSpeedRpm, 400.0f},
    {"minSplitFrequency", &RotarySettingsType::minSplitFrequency, 100.0f},
    {"maxSplitFrequency", &RotarySettingsType::maxSplitFrequency, 400.0f},
    {"minHornFrequency", &RotarySettingsType::minHornFrequency, 500.0f},
    {"maxHornFrequency", &RotarySettingsType::maxHornFrequency, 1700.0f},
};

} // namespace

void DvkRotarySpeaker::RotarySpeakerSettings::getState(picojson::value& value) {
    // A value of another type is replaced by an empty object; an existing object keeps its other
    // members.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    for (const RotaryKey& key : kRotaryKeys)
        members[key.name] = picojson::value(static_cast<double>((this->*key.field).load()));
}

bool DvkRotarySpeaker::RotarySpeakerSettings::setState(const picojson::value& value) {
    // Resetting comes before the type check, so a value that is not an object returns false but
    // still leaves the defaults in place.
    reset();
    if (!value.is<picojson::object>())
        return false;
    for (const RotaryKey& key : kRotaryKeys)
        readSettingFloat(value, key.name, this->*key.field);
    // True says only that the value was an object, not that it held the keys.
    return true;
}

void DvkRotarySpeaker::RotarySpeakerSettings::reset() {
    for (const RotaryKey& key : kRotaryKeys)
        (this->*key.field).store(key.defaultValue);
}

// ---- module ---------------------------------------------------------------------------------

DvkRotarySpeaker::DvkRotarySpeaker(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid), rotarySettings(std::make_unique<RotarySpeakerSettings>()) {
    // The base gets a plain pointer; ownership stays with rotarySettings.
    setSettings(rotarySettings.get());
}

DvkRotarySpeaker::~DvkRotarySpeaker() {
    // Members are destroyed before the base class, so the base must drop its pointer here, while
    // the settings still exist.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> DvkRotarySpeaker::createVoiceManager() {
    // Any processing level other than 0 runs a single voice; level 0 has one per note voice.
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, voices);
}

float DvkRotarySpeaker::parseParameterText(int32_t index, const std::string& text) const {
    // A frequency in Hz or kHz ("1.70 kHz" is 1700 Hz), linear over the settings' range.
    if (index == kSplitFrequency || index == kHornFrequency) {
        const std::optional<Halvern::TypedValue> typed = Halvern::readTypedValue(text);
        if (typed && typed->dimension == Halvern::ValueDimension::frequency) {
            const float low = index == kSplitFrequency ? splitHz(0.0f) : hornHz(0.0f);
            const float high = index == kSplitFrequency ? splitHz(1.0f) : hornHz(1.0f);
            // Inverts splitHz or hornHz: with the default split range 100 to 400, "250 Hz" gives
            // 150 / 300 = 0.5. A reversed range works too, since both differences change sign.
            // Equal limits would divide by zero and give 0 instead. A frequency outside the range
            // gives a result outside 0 to 1, which is not clamped here.
            return high != low ? (static_cast<float>(typed->quantity) - low) / (high - low) : 0.0f;
        }
    }
    // Text that is not a frequency, and the other parameters, are left to the base.
    return DvkEffect::parseParameterText(index, text);
}

float DvkRotarySpeaker::bottomRpm(float x) const noexcept {
    return rotaryRange(rotarySettings->minLowSpeedRpm, rotarySettings->maxLowSpeedRpm, x);
}

float DvkRotarySpeaker::topRpm(float x) const noexcept {
    return rotaryRange(rotarySettings->minUpSpeedRpm, rotarySettings->maxUpSpeedRpm, x);
}

float DvkRotarySpeaker::splitHz(float x) const noexcept {
    return rotaryRange(rotarySettings->minSplitFrequency, rotarySettings->maxSplitFrequency, x);
}

float DvkRotarySpeaker::hornHz(float x) const noexcept {
    return rotaryRange(rotarySettings->minHornFrequency, rotarySettings->maxHornFrequency, x);
}

} // namespace Dvk::Fx

/*
 * Converts the two crusher parameters between their 0 to 1 values, their effective bits and drive,
 * and their display text, and holds the truncation itself. Voices call bitsFor and gainFor when a
 * parameter changes and crush for each sample. The text functions go through the same two
 * conversions or their inverses, so both directions depend on the current settings and must be
 * changed together.
 */
#include "engine/modules/effects/shaping/BitCrushEffect.h"

#include <fmt/format.h>

#include <cmath>
#include <iterator>

#include "engine/model/Decibels.h"
#include "engine/modules/effects/shaping/BitCrushVoice.h"
#include "engine/modules/effects/shaping/ShapingHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Fx {

namespace {

// The cast is unchecked, so the callbacks built on it belong only in this effect's own parameter
// table.
const BitCrushEffect& asBitCrush(const Halvern::InternalPlugin& owner) {
    return static_cast<const BitCrushEffect&>(owner);
}

std::string bitCrushBitsText(const Halvern::InternalPlugin& owner, float value) {
    return fmt::format("{:.2f}", asBitCrush(owner).bitsFor(value));
}

float bitCrushBitsFromText(const Halvern::InternalPlugin& owner, float bits) {
    // Written as a negated comparison so that NaN also ends up at 0.
    if (!(bits > 1.0f))
        return 0.0f;
    // Inverse of bitsFor; 4.5849624 is log2(24). 12 bits give y of about 0.782, and the square
    // root needed under lowresScaling gives about 0.884.
    const float y = std::log2(bits) / 4.5849624f;
    const float v = asBitCrush(owner).getCrushSettings().lowresScaling.load() ? std::sqrt(y) : y;
    return v < 1.0f ? v : 1.0f;
}

std::string bitCrushGainText(const Halvern::InternalPlugin& owner, float value) {
    return gainToDbText(asBitCrush(owner).gainFor(value));
}

float bitCrushGainFromText(const Halvern::InternalPlugin& owner, float db) {
    // With a maximum of 18 dB, 9 dB gives 0.5. At a maximum of 0 every value means 0 dB, so there
    // is nothing to invert and 0 is returned.
    const float maximum = asBitCrush(owner).getCrushSettings().maxGain.load();
    // "0.0 dB" gives 0, not -0 (adding 0 turns a negative zero positive).
    return maximum != 0.0f ? db / maximum + 0.0f : 0.0f;
}

std::pair<float, float> bitCrushBitsRange(const Halvern::InternalPlugin& /*owner*/) {
    return {1.0f, 24.0f};
}

constexpr ParameterSpec kBitCrushSpecs[] = {
    ParameterSpec::custom("Bits", 0.5f, &bitCrushBitsText).shownRange(&bitCrushBitsRange).parsedBy(&bitCrushBitsFromText),
    ParameterSpec::custom("Gain", 0.0f, &bitCrushGainText).parsedBy(&bitCrushGainFromText),
};

} // namespace

// Checks the count only. The order of the specs must also follow the Parameter enum, as position
// decides the index: Bits first, then Gain.
static_assert(DvkEffect::kNumEffectParameters + std::size(kBitCrushSpecs) == BitCrushEffect::kNumParameters);
const ParameterTable BitCrushEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kBitCrushSpecs, &DvkEffect::kParameterTable);

// ---- settings -------------------------------------------------------------------------------

void BitCrushEffect::BitCrushSettings::getState(picojson::value& value) {
    // An object passed in keeps its other members; anything else is replaced.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["lowresScaling"] = picojson::value(lowresScaling.load());
    members["maxGain"] = picojson::value(static_cast<double>(maxGain.load()));
    members["oversample"] = picojson::value(oversample.load());
    members["dryWetDezipperTime"] = picojson::value(static_cast<double>(dryWetDezipperTime.load()));
}

bool BitCrushEffect::BitCrushSettings::setState(const picojson::value& value) {
    // Comes before the type test, so a value that is not an object still leaves the defaults
    // behind when false is returned.
    reset();
    if (!value.is<picojson::object>())
        return false;
    readSettingBool(value, "lowresScaling", lowresScaling);
    readSettingFloat(value, "maxGain", maxGain);
    readSettingBool(value, "oversample", oversample);
    readSettingFloat(value, "dryWetDezipperTime", dryWetDezipperTime);
    return true;
}

void BitCrushEffect::BitCrushSettings::reset() {
    lowresScaling = false;
    maxGain = 18.0f;
    oversample = false;
    dryWetDezipperTime = 50.0f;
}

// ---- module ---------------------------------------------------------------------------------

BitCrushEffect::BitCrushEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid), crushSettings(std::make_unique<BitCrushSettings>()) {
    setSettings(crushSettings.get());
}

BitCrushEffect::~BitCrushEffect() {
    // The settings object is a member and is destroyed before the base class part, so the base
    // must let go of its pointer first.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> BitCrushEffect::createVoiceManager() {
    // With a processing level other than 0 a single voice is enough to be shared; level 0 gets the
    // module's full voice count.
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, voices);
}

float BitCrushEffect::bitsFor(float value) const noexcept {
    const float y = crushSettings->lowresScaling.load(std::memory_order_relaxed) ? value * value : value;
    // Equals 24^y: a value of 0.5 gives about 4.9 bits, or about 2.2 with lowresScaling.
    return std::exp2(y * 4.5849624f);
}

float BitCrushEffect::gainFor(float value) const noexcept {
    // The constant is ln(10) / 20, which turns decibels into a factor: 0.5 of 18 dB is 9 dB, a
    // drive of about 2.82.
    return std::exp(value * crushSettings->maxGain.load(std::memory_order_relaxed) * 0.115129255f);
}

float BitCrushEffect::crush(float s, float levels, float inverseLevels) noexcept {
    // With 8 levels, 0.3 becomes 2.4, then 2, then 0.25, and -0.3 gives -0.25. Inputs smaller than
    // one step come out as 0.
    const float scaled = s * levels;
    if (!std::isfinite(scaled))
        return 0.0f;
    // The largest float below 2^63: beyond it the conversion to a 64-bit integer is undefined.
    constexpr float kLimit = 0x1.fffffep+62f;
    const float held = scaled > kLimit ? kLimit : (scaled < -kLimit ? -kLimit : scaled);
    return static_cast<float>(static_cast<int64_t>(held)) * inverseLevels;
}

} // namespace Dvk::Fx

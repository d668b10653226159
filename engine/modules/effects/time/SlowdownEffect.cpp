/*
 * Defines the slowdown module around its voices: the parameter table, the stored settings and the
 * two conversions the voices ask for, from a "Speed" value to a playback rate and from a sample
 * rate to a ring length. Both conversions read the settings' atomics at the time of the call. A
 * changed lowest rate therefore shows in the next block and in the displayed text, while a changed
 * length waits until the rings are next sized.
 */
#include "engine/modules/effects/time/SlowdownEffect.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/model/SettingsValues.h"
#include "engine/modules/effects/time/SlowdownVoice.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Fx {

namespace {

std::string speedText(const Halvern::InternalPlugin& owner, float v) {
    return fmt::format("x{:.2f}", static_cast<const SlowdownEffect&>(owner).playbackRate(v));
}

// The shown rates run from the settings' lowest rate (value 0) to 1 (value 1), so a typed rate
// reads back linearly over them.
std::pair<float, float> speedRange(const Halvern::InternalPlugin& owner) {
    const SlowdownEffect& slowdown = static_cast<const SlowdownEffect&>(owner);
    // The pair may run downwards: with a stored lowest rate of 2, value 0 shows x2.00 and value 1
    // shows x1.00.
    return {slowdown.playbackRate(0.0f), slowdown.playbackRate(1.0f)};
}

constexpr ParameterSpec kSlowdownSpecs[] = {
    ParameterSpec::custom("Speed", 0.5f, &speedText).shownRange(&speedRange),
    ParameterSpec::onOff("Engaged"),
};

// Leaves the field as it was when no finite number can be read, so callers set the default first.
// A stored length of 90 becomes 60.
void readFloat(const picojson::value& object, const char* key, std::atomic<float>& field, float high) {
    float value = 0.0f;
    if (readFiniteFloat(object, key, value))
        field.store(std::clamp(value, 0.0f, high), std::memory_order_relaxed);
}

} // namespace

// Ties the enum to the table by count (5 + 2 = 7), not by order: the specs must stay in the enum's
// order by hand.
static_assert(DvkEffect::kNumEffectParameters + std::size(kSlowdownSpecs) == SlowdownEffect::kNumParameters);
const ParameterTable SlowdownEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kSlowdownSpecs, &DvkEffect::kParameterTable);

void SlowdownEffect::DvkSlowdownSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["maxLengthSeconds"] = picojson::value(static_cast<double>(maxLengthSeconds.load()));
    members["minPlaybackpeed"] = picojson::value(static_cast<double>(minPlaybackSpeed.load()));
}

// The reset comes first so that a missing key gives the default and not the previous preset's
// value. A value that is not an object returns false, but the settings have been reset by then.
bool SlowdownEffect::DvkSlowdownSettings::setState(const picojson::value& value) {
    reset();
    if (!value.is<picojson::object>())
        return false;
    readFloat(value, "maxLengthSeconds", maxLengthSeconds, kMaxMaxLengthSeconds);
    readFloat(value, "minPlaybackpeed", minPlaybackSpeed, kMaxMinPlaybackSpeed);
    return true;
}

void SlowdownEffect::DvkSlowdownSettings::reset() {
    maxLengthSeconds = kDefaultMaxLengthSeconds;
    minPlaybackSpeed = kDefaultMinPlaybackSpeed;
}

SlowdownEffect::SlowdownEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid), slowdownSettings(std::make_unique<DvkSlowdownSettings>()) {
    setSettings(slowdownSettings.get());
}

SlowdownEffect::~SlowdownEffect() {
    // Members are destroyed before the base class, so the base must let go of the settings pointer
    // here.
    setSettings(nullptr);
}

// Drops blanks and one leading x, then leaves the number to the base: with the default settings
// "x0.62" stands for a value of about 0.493, since (0.62 - 0.25) / 0.75.
float SlowdownEffect::parseParameterText(int32_t index, const std::string& text) const {
    const size_t first = text.find_first_not_of(" \t");
    if (index == kSpeed && first != std::string::npos && (text[first] == 'x' || text[first] == 'X'))
        return DvkEffect::parseParameterText(index, text.substr(first + 1));
    return DvkEffect::parseParameterText(index, text);
}

std::unique_ptr<Halvern::IVoiceManager> SlowdownEffect::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, voices);
}

float SlowdownEffect::playbackRate(float speed) const noexcept {
    const double m = slowdownSettings->minPlaybackSpeed.load(std::memory_order_relaxed);
    // Value 1 gives rate 1 whatever the minimum; with m = 0.25, value 0.5 gives 0.625.
    return static_cast<float>(m + static_cast<double>(speed) * (1.0 - m));
}

uint64_t SlowdownEffect::ringLength(float rate) const noexcept {
    // The added 1 keeps a frame in the ring when the length is 0 s; 20 s at 48 kHz gives 960001.
    const float x = rate * slowdownSettings->maxLengthSeconds.load(std::memory_order_relaxed) + 1.0f;
    // The settings keep the length within 0 .. 60 s; a rate that is not a positive number
    // (none is set yet) gives the one-frame ring.
    return x >= 1.0f && std::isfinite(x) ? static_cast<uint64_t>(x) : 1;
}

} // namespace Dvk::Fx

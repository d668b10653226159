/*
 * Holds the module side of the sine shaper: its two own parameters, its settings with their saving
 * and loading, and the creation of its voices. The settings object belongs to the module, while
 * the base class is given a plain pointer to it. Loading goes through a full reset and then
 * derives the linear compensation gain, which voices read in place of the decibel value.
 */
#include "engine/modules/effects/shaping/SineShaperEffect.h"

#include <cmath>
#include <iterator>

#include "engine/modules/effects/shaping/ShapingHelpers.h"
#include "engine/modules/effects/shaping/SineShaperVoice.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Fx {

namespace {

// The order fixes the indices: these entries follow the base's five, so Scale lands on kScale (5)
// and Offset on kOffset (6).
constexpr ParameterSpec kSineShaperSpecs[] = {
    ParameterSpec::percent("Scale", 0.5f),
    ParameterSpec::percent("Offset", 0.0f),
};

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kSineShaperSpecs) == SineShaperEffect::kNumParameters);
const ParameterTable SineShaperEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kSineShaperSpecs, &DvkEffect::kParameterTable);

// ---- settings -------------------------------------------------------------------------------

float SineShaperEffect::SineShaperSettings::compensationFor(float db) noexcept {
    // The negated test also catches a NaN, which fails every comparison and so gives 0.
    if (!(db >= -96.0f))
        return 0.0f;
    // The factor is ln(10) / 20, so 6 dB gives exp(0.691), about 1.995.
    return std::exp(db * 0.115129255f);
}

void SineShaperEffect::SineShaperSettings::getState(picojson::value& value) {
    // An existing object is kept and added to; any other value is replaced by an empty object.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["maxFrequency"] = picojson::value(static_cast<double>(maxFrequency.load()));
    members["dryWetDezipperTime"] = picojson::value(static_cast<double>(dryWetDezipperTime.load()));
    members["scaleDezipperTime"] = picojson::value(static_cast<double>(scaleDezipperTime.load()));
    members["dynamicGainCompensationDB"] = picojson::value(static_cast<double>(dynamicGainCompensationDB.load()));
    members["oversample"] = picojson::value(oversample.load());
}

bool SineShaperEffect::SineShaperSettings::setState(const picojson::value& value) {
    // Comes before the type check, so a value that is no object still leaves the defaults in
    // place.
    reset();
    if (!value.is<picojson::object>())
        return false;
    readSettingFloat(value, "maxFrequency", maxFrequency);
    readSettingFloat(value, "dryWetDezipperTime", dryWetDezipperTime);
    readSettingFloat(value, "scaleDezipperTime", scaleDezipperTime);
    readSettingFloat(value, "dynamicGainCompensationDB", dynamicGainCompensationDB);
    readSettingBool(value, "oversample", oversample);
    // Has to follow the read of the decibel value, since the reset left the gain at 1.
    compensationGain = compensationFor(dynamicGainCompensationDB.load());
    return true;
}

void SineShaperEffect::SineShaperSettings::reset() {
    maxFrequency = 15.0f;
    dryWetDezipperTime = 50.0f;
    scaleDezipperTime = 50.0f;
    compensationGain = 1.0f;
    dynamicGainCompensationDB = 0.0f;
    oversample = false;
}

// ---- module ---------------------------------------------------------------------------------

SineShaperEffect::SineShaperEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid), shaperSettings(std::make_unique<SineShaperSettings>()) {
    setSettings(shaperSettings.get());
}

SineShaperEffect::~SineShaperEffect() {
    // The body runs before the members are destroyed, so the base lets go of the pointer while the
    // settings still exist.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> SineShaperEffect::createVoiceManager() {
    // Any processing level but 0 gets by with a single voice.
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, voices);
}

} // namespace Dvk::Fx

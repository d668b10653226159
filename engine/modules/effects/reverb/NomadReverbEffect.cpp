/*
 * Describes the reverb to the plug-in framework: its parameter table, its two transport settings
 * and the manager that creates its voices. The table's display conversions and the voice's
 * parameter handling share the same static mappings for decay and cut frequencies. The settings
 * object is owned here but registered with the base by raw pointer, so construction and
 * destruction must keep the two in step.
 */
#include "engine/modules/effects/reverb/NomadReverbEffect.h"

#include <iterator>

#include "engine/modules/effects/reverb/NomadReverbVoice.h"
#include "engine/modules/effects/shaping/ShapingHelpers.h"
#include "framework/core/TuningScale.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Fx {

namespace {

float nomadPreDelaySeconds(float v) noexcept {
    // In seconds, whereas `preDelayMs` gives the core milliseconds: v = 0.5 is 0.125 s here and
    // 125 ms there.
    return v * 250.0f * 0.001f;
}

float nomadDecaySeconds(float v) noexcept {
    return NomadReverbEffect::decaySeconds(v);
}

float nomadLowCutHz(float v) noexcept {
    return NomadReverbEffect::lowCutHz(v);
}

float nomadHiCutHz(float v) noexcept {
    return NomadReverbEffect::hiCutHz(v);
}

// Rows are matched to the Parameter enum by position: the first is index 5, the last index 11.
// Reordering them without the enum would attach names and conversions to the wrong parameters.
constexpr ParameterSpec kNomadReverbSpecs[] = {
    ParameterSpec::time("PreDelay", 0.5f, &nomadPreDelaySeconds),
    ParameterSpec::percent("Density", 0.5f),
    ParameterSpec::percent("Size", 0.5f),
    ParameterSpec::time("DecayTime", 0.5f, &nomadDecaySeconds),
    ParameterSpec::percent("Damping", 0.5f),
    ParameterSpec::frequency("LowCut", 0.5f, &nomadLowCutHz),
    ParameterSpec::frequency("HiCut", 0.5f, &nomadHiCutHz),
};

} // namespace

// 5 base parameters plus 7 rows make 12. This catches a missing or extra row, but not two rows in
// the wrong order.
static_assert(DvkEffect::kNumEffectParameters + std::size(kNomadReverbSpecs) == NomadReverbEffect::kNumParameters);
const ParameterTable NomadReverbEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kNomadReverbSpecs, &DvkEffect::kParameterTable);

float NomadReverbEffect::lowCutHz(float v) noexcept {
    // v = 0.5 gives note 32 and v = 1 gives note 64, the lowest note the high cut can reach, so
    // for v in 0 to 1 the two ranges meet without crossing.
    return Halvern::TuningScale::getDefault().getFrequency(v * 64.0f);
}

float NomadReverbEffect::hiCutHz(float v) noexcept {
    return Halvern::TuningScale::getDefault().getFrequency(v * 63.0f + 64.0f);
}

// ---- settings -------------------------------------------------------------------------------

void NomadReverbEffect::NomadReverbEffectSettings::getState(picojson::value& value) {
    // Only a value that is not an object is replaced; an existing object keeps its other members.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["clearOnTransportStop"] = picojson::value(clearOnTransportStop.load());
    members["clearOnTransportStart"] = picojson::value(clearOnTransportStart.load());
}

bool NomadReverbEffect::NomadReverbEffectSettings::setState(const picojson::value& value) {
    // Resetting before the type check means that a rejected value leaves the defaults, not the
    // earlier settings.
    reset();
    if (!value.is<picojson::object>())
        return false;
    readSettingBool(value, "clearOnTransportStop", clearOnTransportStop);
    readSettingBool(value, "clearOnTransportStart", clearOnTransportStart);
    return true;
}

void NomadReverbEffect::NomadReverbEffectSettings::reset() {
    clearOnTransportStop = false;
    clearOnTransportStart = false;
}

// ---- module ---------------------------------------------------------------------------------

NomadReverbEffect::NomadReverbEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid), reverbSettings(std::make_unique<NomadReverbEffectSettings>()) {
    setSettings(reverbSettings.get());
}

NomadReverbEffect::~NomadReverbEffect() {
    // Members are destroyed before the base destructor runs, so the base must drop its pointer
    // while the settings still exist.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> NomadReverbEffect::createVoiceManager() {
    // Any nonzero processing level gets a single voice, and so a single reverb core; level 0 uses
    // the module's voice count.
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, voices);
}

bool NomadReverbEffect::clearsOnTransportStart() const {
    // Relaxed order is enough because the flag stands alone: no other data is published through
    // it.
    return reverbSettings->clearOnTransportStart.load(std::memory_order_relaxed);
}

bool NomadReverbEffect::clearsOnTransportStop() const {
    return reverbSettings->clearOnTransportStop.load(std::memory_order_relaxed);
}

} // namespace Dvk::Fx

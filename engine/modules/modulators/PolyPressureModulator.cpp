/*
 * Feeds key pressure to the voices as their input. Module-level handlers pick the voices, by
 * channel and key or, in mono mode, by taking every active one, and the voice handler scales the
 * value. The mono flag lives in a settings object attached to the base's MIDI settings.
 */
#include "engine/modules/modulators/PolyPressureModulator.h"

#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Mod {

void DvkPolyPressure::PolyPressureSettings::getState(picojson::value& value) {
    // An existing object is kept, so members already in it survive beside "mMono".
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    value.get<picojson::object>()["mMono"] = picojson::value(mono);
}

bool DvkPolyPressure::PolyPressureSettings::setState(const picojson::value& value) {
    // Reset first, so a state without "mMono" gives false rather than the previous value.
    reset();
    Halvern::jsonGetBool(value, "mMono", mono);
    return value.is<picojson::object>();
}

DvkPolyPressure::DvkPolyPressure(InstrumentServices* instrument, const std::string& uid)
    : DvkMidiModulator(instrument, uid), polySettings(std::make_unique<PolyPressureSettings>()) {
    getMidiSettings().extension = polySettings.get();
}

DvkPolyPressure::~DvkPolyPressure() {
    // Detached here because polySettings is destroyed before the base, which would otherwise hold
    // a dangling pointer.
    getMidiSettings().extension = nullptr;
}

std::unique_ptr<Halvern::IVoiceManager> DvkPolyPressure::makeVoiceManager(int32_t voices) {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voices);
}

void DvkPolyPressure::polyPressure(int32_t channel, int32_t key, int32_t value) noexcept {
    forEachActiveVoice([&](DvkVoice& voice) {
        if (voice.channel == channel && voice.note == key)
            static_cast<Voice&>(voice).polyPressure(channel, key, value);
    });
}

void DvkPolyPressure::channelPressure(int32_t channel, int32_t value) noexcept {
    if (!polySettings->mono)
        return;
    forEachActiveVoice([&](DvkVoice& voice) { static_cast<Voice&>(voice).polyPressure(channel, voice.note, value); });
}

void DvkPolyPressure::Voice::polyPressure(int32_t /*channel*/, int32_t /*key*/, int32_t value) noexcept {
    // Maps 0..127 to 0..1, so 64 gives about 0.504.
    setInput(static_cast<float>(value) / 127.0f);
}

} // namespace Dvk::Mod

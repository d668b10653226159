/*
 * Keeps one wheel value per MIDI channel and feeds it to the voices as their input. Controller
 * handling writes the store first and then updates the sounding voices of that channel. A later
 * note reads the same store, so it starts level with the voices already playing.
 */
#include "engine/modules/modulators/ModWheelModulator.h"

#include "framework/core/VoiceManager.h"

namespace Dvk::Mod {

namespace {
constexpr int32_t kResetAllControllers = 121;

bool validChannel(int32_t channel) noexcept {
    return channel >= 0 && channel < DvkModWheel::kChannels;
}
} // namespace

std::unique_ptr<Halvern::IVoiceManager> DvkModWheel::makeVoiceManager(int32_t voices) {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voices);
}

void DvkModWheel::controlChange(int32_t channel, int32_t controller, int32_t value) noexcept {
    // Returns without calling the base, so a reset takes the same store-and-notify path as a wheel
    // move to 0.
    if (controller == kResetAllControllers) {
        modWheel(channel, 0.0f);
        return;
    }
    DvkMidiModulator::controlChange(channel, controller, value);
}

void DvkModWheel::modWheel(int32_t channel, float value) noexcept {
    if (!validChannel(channel))
        return;
    wheels[static_cast<size_t>(channel)] = value;
    forEachActiveVoice([&](DvkVoice& voice) {
        if (voice.channel == channel)
            static_cast<Voice&>(voice).takeWheel(value);
    });
}

float DvkModWheel::wheelValue(int32_t channel) const noexcept {
    return validChannel(channel) ? wheels[static_cast<size_t>(channel)] : 0.0f;
}

void DvkModWheel::Voice::noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept {
    DvkMidiModulator::Voice::noteOn(channel, note, velocity);
    // Set after the base's note-on so that the stored wheel is the last input written.
    setInput(wheel->wheelValue(channel));
}

} // namespace Dvk::Mod

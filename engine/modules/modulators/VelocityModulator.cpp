/*
 * Feeds note-on or note-off velocity, scaled to 0 .. 1, into the voice input of the MIDI modulator
 * base, which maps and holds it. Each handler runs the base's event first and sets the input
 * afterwards, so its own value is the one that stays.
 */
#include "engine/modules/modulators/VelocityModulator.h"

#include "framework/core/VoiceManager.h"

namespace Dvk::Mod {

namespace {
float velocityInput(int32_t velocity) noexcept {
    // Velocity 127 gives 1 and 64 gives about 0.504.
    return static_cast<float>(velocity) / 127.0f;
}
} // namespace

std::unique_ptr<Halvern::IVoiceManager> DvkNoteVelocity::makeVoiceManager(int32_t voices) {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voices);
}

void DvkNoteVelocity::Voice::noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept {
    DvkMidiModulator::Voice::noteOn(channel, note, velocity);
    setInput(velocityInput(velocity));
}

void DvkNoteVelocity::Voice::setNote(int32_t note, int32_t velocity) noexcept {
    DvkMidiModulator::Voice::setNote(note, velocity);
    setInput(velocityInput(velocity));
}

std::unique_ptr<Halvern::IVoiceManager> DvkNoteOffVelocity::makeVoiceManager(int32_t voices) {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voices);
}

void DvkNoteOffVelocity::Voice::noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept {
    DvkMidiModulator::Voice::noteOn(channel, note, velocity);
    // Clears the former note's release velocity while the new note is held.
    setInput(0.0f);
}

void DvkNoteOffVelocity::Voice::noteOff(int32_t channel, int32_t note, int32_t velocity) noexcept {
    DvkMidiModulator::Voice::noteOff(channel, note, velocity);
    setInput(velocityInput(velocity));
}

} // namespace Dvk::Mod

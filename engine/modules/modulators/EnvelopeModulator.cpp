/*
 * Module-level behaviour common to the envelopes, with the envelope's own facts fetched through
 * virtual calls. Display ranges and typed values go through timeRange and the cubic mapping.
 * Incoming MIDI is turned into changes of the gate parameter on the active voices, so a contextual
 * envelope is started and released by the same path as a change of that parameter.
 */
#include "engine/modules/modulators/EnvelopeModulator.h"

#include "engine/modules/modulators/EnvelopeCommon.h"

namespace Dvk::Mod {

DvkEnvelopeModulator::DvkEnvelopeModulator(InstrumentServices* instrument, const std::string& uid,
                                           int32_t retrigger)
    : DvkModulator(instrument, uid), retriggerIndex(retrigger) {}

std::pair<float, float> DvkEnvelopeModulator::getParameterRange(int32_t index) const {
    if (isTimeParameter(index))
        return timeRange(index);
    return {0.0f, 100.0f};
}

float DvkEnvelopeModulator::normalizeDisplayValue(int32_t index, float x) const {
    if (isTimeParameter(index)) {
        const auto [low, high] = timeRange(index);
        // The typed time is inverted with the same limits that timeMs uses, so text and sound
        // agree. Changing one mapping means changing the other.
        return envelopeTimeToValue(x, low, high);
    }
    return DvkModulator::normalizeDisplayValue(index, x);
}

float DvkEnvelopeModulator::timeMs(int32_t index, float value) const noexcept {
    const auto [low, high] = timeRange(index);
    return envelopeTimeMs(value, low, high);
}

bool DvkEnvelopeModulator::processVoices(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/,
                                         int32_t /*count*/) noexcept {
    // The audio buffers are left untouched: an envelope's result is its modulation outputs.
    return true;
}

std::string DvkEnvelopeModulator::getDefaultOutputName(int32_t output) const {
    switch (output) {
    case 0: return "Env";
    case 1: return "Stage";
    case 2: return "Inverted";
    default: return {};
    }
}

void DvkEnvelopeModulator::processMidiEvent(const uint8_t* bytes) noexcept {
    // Level 0 is per note, where voices start with their own notes and the base class handles the
    // event.
    if (getProcessingLevel() == 0) {
        DvkModulator::processMidiEvent(bytes);
        return;
    }
    const int64_t mode = triggeringMode();
    if (mode == 0)
        return;
    const int32_t gate = retriggerIndex;
    const uint8_t kind = bytes[0] & 0xF0;
    // The upper four bits select the message kind, so the channel in the lower four is ignored.
    if (kind == 0x90 && (bytes[2] & 0x7F) > 0) {
        if (!contextualTriggers(mode, heldKeysOf(*this)))
            return;
        forEachActiveVoice([gate](DvkVoice& voice) {
            // The gate is closed before it is opened, so that a voice still held from an earlier
            // key sees a full off and on change.
            voice.handleParameterChange(gate, 0.0f);
            voice.handleParameterChange(gate, 1.0f);
        });
    } else if (kind == 0x80 && releasesOnNoteOff()) {
        forEachActiveVoice([gate](DvkVoice& voice) { voice.handleParameterChange(gate, 0.0f); });
    }
}

std::string DvkEnvelopeModulator::getWaveformName(int32_t /*index*/) {
    return getPresetName();
}

} // namespace Dvk::Mod

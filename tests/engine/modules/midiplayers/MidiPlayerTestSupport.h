#pragma once
// Helpers for the MIDI player tests: events, a started player and its event test.

#include <picojson.h>

#include <cstdint>
#include <string>

#include "engine/model/DvkMidiPlayer.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/MidiEventRecords.h"

namespace zorv::test {

inline VstMidiEvent midiEvent(uint8_t status, uint8_t data1, uint8_t data2) {
    return Halvern::makeVstMidiEvent(status, data1, data2, 0, 0);
}
inline VstMidiEvent noteOnEvent(uint8_t note, uint8_t velocity = 100) { return midiEvent(0x90, note, velocity); }
inline VstMidiEvent noteOffEvent(uint8_t note) { return midiEvent(0x80, note, 0); }

// Starts the player and its shared voice.
inline void startPlayer(Dvk::DvkMidiPlayer& player) {
    player.start();
    player.rebuildVoices(false, true);
}

// The state of the player with the members of `json` added.
inline picojson::value stateWith(Dvk::DvkPlugin& module, const std::string& json) {
    picojson::value state;
    module.getProgramState(state, true);
    picojson::value extra;
    std::string error;
    Halvern::parseJson(json, extra, error);
    if (extra.is<picojson::object>() && state.is<picojson::object>())
        for (const auto& [key, member] : extra.get<picojson::object>())
            state.get<picojson::object>()[key] = member;
    return state;
}

} // namespace zorv::test

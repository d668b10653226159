#pragma once
// Dvk::LayerSettings (also reached as Dvk::DvkLayer::LayerSettings): the options of a layer that
// are not host parameters: voice counts, mono and legato behaviour, voice fades, the ranges of
// the layer-wide pitch controls, exclusive zones, metering, MIDI forwarding to layer-level
// modules and the automatic note. Saved inside the layer state as its "pluginSettings".
//
// Reading resets every field first, so a missing key means the default, except
// "fineTuneRange50": a state without it predates the key and is read with the 100-cent range
// (false), while a new layer has the 50-cent range.
//
// A few values read from a state are limited before anything uses them: a damaged or hostile
// preset must not make the layer build clones without bound, wrap a voice count or reach
// pitches no oscillator can hold. "numClones" is kept to 0..kMaxClones, "polyphony" and
// "polyphonyLinux" to 0..kMaxPolyphony (0 is a limit of its own), "maxExclusiveZones" to
// 1..kMaxExclusiveZones (parameter 15's zone number is computed in float and would overflow
// its integer), the pitch ranges to 0..kMaxPitchRange semitones, and negative or non-finite times become 0 (a negative fade
// time would give a fade that never ends). Every other integer is kept as stored.
//
// Threading: written on the main thread (state reads, script properties, parameter changes),
// read without locks on the audio thread; every field is a plain word or byte.

#include <picojson.h>

#include <cstdint>

#include "engine/model/DvkPlugin.h"

namespace Dvk {

class DvkLayer;

// The saved fields with their defaults (a reset assigns a default-built copy).
struct LayerSettingsFields {
    bool useParametersForPolyAndTrueLegato = false;
    int64_t numClones = 0;
    int64_t polyphony = 16;
    int64_t polyphonyLinux = 16;
    bool monoBehavior = true;
    bool trueLegato = false;
    bool portamentoRestoredVoices = false;
    bool portamentoIsLegato = false;
    int64_t exclusiveZone = 0;
    bool useParameterForExclusiveZone = false;
    int64_t maxExclusiveZones = 64;
    int64_t globalPitchShiftRange = 12;
    int64_t globalTransposeRange = 12;
    bool fineTuneRange50 = true;
    bool quantizeGlobalPitch = false;
    bool quantizeGlobalTranspose = false;
    bool alwaysPlaying = false;
    bool dontMixIntoOutput = false;
    float levelDezipperTimeMs = 10.0f;
    float noEnvFadeoutTimeMs = 3.0f;
    float noEnvFadeoutRate = 1.0f / 3.0f;
    float restoredVoiceFadeinTimeMs = 3.0f;
    float restoredVoiceFadeinRate = 1.0f / 3.0f;
    float stealVoiceFadeOutTimeMs = 3.0f;
    float stealVoiceFadeOutRate = 1.0f / 3.0f;
    bool stealRepeatedVoices = false;
    bool fastVoiceStealing = false;
    bool dbMode = false;
    float dbMin = -96.0f;
    float dbMax = 0.0f;
    bool passMidiToGlobalEffects = false;
    bool passMidiToGlobalModulators = false;
    int64_t autoTriggerNoteNum = -1;
    int64_t autoTriggerNoteNumChannel = 0;
    bool autoTriggerNoteNumSkipMidiPlayers = false;

};

class LayerSettings : public DvkPlugin::Settings, public LayerSettingsFields {
public:
    static constexpr int64_t kMaxClones = 128;
    static constexpr int64_t kMaxPolyphony = 1024;
    static constexpr int64_t kMaxExclusiveZones = 65536;
    static constexpr int64_t kMaxPitchRange = 96;

    explicit LayerSettings(DvkLayer* layer = nullptr) : layer(layer) {}

    using DvkPlugin::Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;

    // 1 / time (per millisecond), 0 for a time of 0.
    static float rateOf(float timeMs) noexcept { return timeMs != 0.0f ? 1.0f / timeMs : 0.0f; }

    DvkLayer* layer;  // the owner, not saved
};

} // namespace Dvk

#pragma once
// Dvk::DvkADSR::AdsrSettings: the envelope's options ("pluginSettings"): the time ranges of its
// parameters (ms), whether running voices follow time changes ("realtimeTimeChanges"), the
// zero-time display and the contextual triggering modes.
//
// Keys, written in this order: "maxDelayTime", "minAttackTime", "maxAttackTime",
// "minHoldTime", "maxHoldTime", "minDecayTime", "maxDecayTime", "minReleaseTime",
// "maxReleaseTime" (numbers), "realtimeTimeChanges", "forceZeroDisplay" (booleans),
// "globalTriggeringMode" (integer), "legacyGlobalTriggeringMode" (boolean). Reading resets
// every field first; a key that is missing or of the wrong kind keeps its default.
//
// Threading: see AdsrEnvelope.h.

#include <picojson.h>

#include <cstdint>

#include "engine/modules/modulators/AdsrEnvelope.h"

namespace Dvk {

class DvkADSR::AdsrSettings : public DvkPlugin::Settings {
public:
    bool forceZeroDisplay = true;
    float maxDelayTime = 5000.0f;
    float maxAttackTime = 15000.0f;
    float minAttackTime = 0.25f;
    float minHoldTime = 0.0f;
    float maxHoldTime = 15000.0f;
    float minDecayTime = 1.0f;
    float maxDecayTime = 25000.0f;
    float maxReleaseTime = 25000.0f;
    float minReleaseTime = 1.0f;
    bool realtimeTimeChanges = true;
    int64_t globalTriggeringMode = 0;
    bool legacyGlobalTriggeringMode = false;

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;
};

} // namespace Dvk

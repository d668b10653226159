#pragma once
// Dvk::DvkExtendedEnvelope::ExtendedSettings: the extended envelope's options
// ("pluginSettings"), times in ms. Keys, written in this order: "maxDelayTime",
// "minAttackTime", "maxAttackTime", "minDecay1Time", "maxDecay1Time", "minDecay2Time",
// "maxDecay2Time", "minReleaseTime", "maxReleaseTime" (numbers), "realtimeTimeChanges",
// "forceZeroDisplay" (booleans), "globalTriggeringMode" (integer). Reading resets every field
// first. "realtimeTimeChanges" is kept and saved; no behaviour depends on it.
//
// Threading: see AdsrEnvelope.h.

#include <picojson.h>

#include <cstdint>

#include "engine/modules/modulators/ExtendedEnvelope.h"

namespace Dvk {

class DvkExtendedEnvelope::ExtendedSettings : public DvkPlugin::Settings {
public:
    bool forceZeroDisplay = true;
    float maxDelayTime = 5000.0f;
    float maxAttackTime = 15000.0f;
    float minAttackTime = 0.25f;
    float minDecay1Time = 1.0f;
    float maxDecay1Time = 25000.0f;
    float minDecay2Time = 1.0f;
    float maxDecay2Time = 25000.0f;
    float maxReleaseTime = 25000.0f;
    float minReleaseTime = 1.0f;
    bool realtimeTimeChanges = true;
    int64_t globalTriggeringMode = 0;

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;
};

} // namespace Dvk

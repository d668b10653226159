#pragma once
// Dvk::DvkADSR::AdsrSettings: the envelope's options ("pluginSettings"): the shared envelope
// keys (EnvelopeSettings.h) and "minHoldTime", "maxHoldTime", "minDecayTime", "maxDecayTime"
// (numbers, ms), "legacyGlobalTriggeringMode" (boolean: note-offs do not release the
// contextual voice). "realtimeTimeChanges" tells whether running voices follow time changes.
//
// Threading: see AdsrEnvelope.h.

#include <picojson.h>

#include "engine/modules/modulators/AdsrEnvelope.h"
#include "engine/modules/modulators/EnvelopeSettings.h"

namespace Dvk::Mod {

class DvkADSR::AdsrSettings : public EnvelopeSettings {
public:
    float minHoldTime = 0.0f;
    float maxHoldTime = 15000.0f;
    float minDecayTime = 1.0f;
    float maxDecayTime = 25000.0f;
    bool legacyGlobalTriggeringMode = false;

protected:
    void resetOwn() override;
    void writeOwn(picojson::object& m) const override;
    void readOwn(const picojson::value& value) override;
};

} // namespace Dvk::Mod

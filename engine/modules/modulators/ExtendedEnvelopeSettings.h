#pragma once
// Dvk::DvkExtendedEnvelope::ExtendedSettings: the extended envelope's options
// ("pluginSettings"): the shared envelope keys (EnvelopeSettings.h) and "minDecay1Time",
// "maxDecay1Time", "minDecay2Time", "maxDecay2Time" (numbers, ms). "realtimeTimeChanges" is
// kept and saved; no behaviour depends on it.
//
// Threading: see AdsrEnvelope.h.

#include <picojson.h>

#include "engine/modules/modulators/EnvelopeSettings.h"
#include "engine/modules/modulators/ExtendedEnvelope.h"

namespace Dvk::Mod {

class DvkExtendedEnvelope::ExtendedSettings : public EnvelopeSettings {
public:
    float minDecay1Time = 1.0f;
    float maxDecay1Time = 25000.0f;
    float minDecay2Time = 1.0f;
    float maxDecay2Time = 25000.0f;

protected:
    void resetOwn() override;
    void writeOwn(picojson::object& m) const override;
    void readOwn(const picojson::value& value) override;
};

} // namespace Dvk::Mod

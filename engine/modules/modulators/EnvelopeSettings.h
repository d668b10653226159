#pragma once
// Dvk::EnvelopeSettings: the options ("pluginSettings") both envelope modulators share, times
// in ms: "maxDelayTime", "minAttackTime", "maxAttackTime", "minReleaseTime", "maxReleaseTime"
// (numbers), "realtimeTimeChanges", "forceZeroDisplay" (booleans) and "globalTriggeringMode"
// (integer). Each envelope adds its own keys through the three hooks. Reading resets every field
// first; a key that is missing or of the wrong kind keeps its default.
//
// Threading: see AdsrEnvelope.h.

#include <picojson.h>

#include <cstdint>

#include "engine/model/DvkPlugin.h"

namespace Dvk::Mod {

class EnvelopeSettings : public DvkPlugin::Settings {
public:
    bool forceZeroDisplay = true;
    float maxDelayTime = 5000.0f;
    float maxAttackTime = 15000.0f;
    float minAttackTime = 0.25f;
    float maxReleaseTime = 25000.0f;
    float minReleaseTime = 1.0f;
    bool realtimeTimeChanges = true;
    int64_t globalTriggeringMode = 0;

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;

protected:
    // The envelope's own fields: back to their defaults, written into the settings object, read
    // from it (`value` is an object).
    virtual void resetOwn() = 0;
    virtual void writeOwn(picojson::object& m) const = 0;
    virtual void readOwn(const picojson::value& value) = 0;

    static picojson::value number(float v) { return picojson::value(static_cast<double>(v)); }
};

} // namespace Dvk::Mod

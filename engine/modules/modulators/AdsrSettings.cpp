/*
 * Resets, writes and reads the hold, decay and legacy triggering options this envelope adds to the
 * shared envelope settings.
 */
#include "engine/modules/modulators/AdsrSettings.h"

#include "engine/modules/modulators/EnvelopeCommon.h"
#include "framework/core/JsonHelpers.h"

namespace Dvk::Mod {

// These values repeat the member initialisers in the header; change both together, or a reset
// object will differ from a new one.
void DvkADSR::AdsrSettings::resetOwn() {
    minHoldTime = 0.0f;
    maxHoldTime = 15000.0f;
    minDecayTime = 1.0f;
    maxDecayTime = 25000.0f;
    legacyGlobalTriggeringMode = false;
}

void DvkADSR::AdsrSettings::writeOwn(picojson::object& m) const {
    m["minHoldTime"] = number(minHoldTime);
    m["maxHoldTime"] = number(maxHoldTime);
    m["minDecayTime"] = number(minDecayTime);
    m["maxDecayTime"] = number(maxDecayTime);
    m["legacyGlobalTriggeringMode"] = picojson::value(legacyGlobalTriggeringMode);
}

// The keys must match those of writeOwn, or a saved option would not come back.
void DvkADSR::AdsrSettings::readOwn(const picojson::value& value) {
    readEnvelopeTime(value, "minHoldTime", minHoldTime);
    readEnvelopeTime(value, "maxHoldTime", maxHoldTime);
    readEnvelopeTime(value, "minDecayTime", minDecayTime);
    readEnvelopeTime(value, "maxDecayTime", maxDecayTime);
    Halvern::jsonGetBool(value, "legacyGlobalTriggeringMode", legacyGlobalTriggeringMode);
}

} // namespace Dvk::Mod

#include "engine/modules/modulators/AdsrSettings.h"

#include "engine/modules/modulators/EnvelopeCommon.h"
#include "framework/core/JsonHelpers.h"

namespace Dvk {

void DvkADSR::AdsrSettings::reset() {
    forceZeroDisplay = true;
    maxDelayTime = 5000.0f;
    maxAttackTime = 15000.0f;
    minAttackTime = 0.25f;
    minHoldTime = 0.0f;
    maxHoldTime = 15000.0f;
    minDecayTime = 1.0f;
    maxDecayTime = 25000.0f;
    maxReleaseTime = 25000.0f;
    minReleaseTime = 1.0f;
    realtimeTimeChanges = true;
    globalTriggeringMode = 0;
    legacyGlobalTriggeringMode = false;
}

void DvkADSR::AdsrSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& m = value.get<picojson::object>();
    auto number = [](float v) { return picojson::value(static_cast<double>(v)); };
    m["maxDelayTime"] = number(maxDelayTime);
    m["minAttackTime"] = number(minAttackTime);
    m["maxAttackTime"] = number(maxAttackTime);
    m["minHoldTime"] = number(minHoldTime);
    m["maxHoldTime"] = number(maxHoldTime);
    m["minDecayTime"] = number(minDecayTime);
    m["maxDecayTime"] = number(maxDecayTime);
    m["minReleaseTime"] = number(minReleaseTime);
    m["maxReleaseTime"] = number(maxReleaseTime);
    m["realtimeTimeChanges"] = picojson::value(realtimeTimeChanges);
    m["forceZeroDisplay"] = picojson::value(forceZeroDisplay);
    m["globalTriggeringMode"] = picojson::value(globalTriggeringMode);
    m["legacyGlobalTriggeringMode"] = picojson::value(legacyGlobalTriggeringMode);
}

bool DvkADSR::AdsrSettings::setState(const picojson::value& value) {
    reset();
    if (!value.is<picojson::object>())
        return false;
    readEnvelopeTime(value, "maxDelayTime", maxDelayTime);
    readEnvelopeTime(value, "minAttackTime", minAttackTime);
    readEnvelopeTime(value, "maxAttackTime", maxAttackTime);
    readEnvelopeTime(value, "minHoldTime", minHoldTime);
    readEnvelopeTime(value, "maxHoldTime", maxHoldTime);
    readEnvelopeTime(value, "minDecayTime", minDecayTime);
    readEnvelopeTime(value, "maxDecayTime", maxDecayTime);
    readEnvelopeTime(value, "minReleaseTime", minReleaseTime);
    readEnvelopeTime(value, "maxReleaseTime", maxReleaseTime);
    Halvern::jsonGetBool(value, "realtimeTimeChanges", realtimeTimeChanges);
    Halvern::jsonGetBool(value, "forceZeroDisplay", forceZeroDisplay);
    readEnvelopeInteger(value, "globalTriggeringMode", globalTriggeringMode);
    Halvern::jsonGetBool(value, "legacyGlobalTriggeringMode", legacyGlobalTriggeringMode);
    return true;
}

} // namespace Dvk

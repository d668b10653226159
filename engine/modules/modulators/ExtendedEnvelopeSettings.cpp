#include "engine/modules/modulators/ExtendedEnvelopeSettings.h"

#include "engine/modules/modulators/EnvelopeCommon.h"
#include "framework/core/JsonHelpers.h"

namespace Dvk {

void DvkExtendedEnvelope::ExtendedSettings::reset() {
    forceZeroDisplay = true;
    maxDelayTime = 5000.0f;
    maxAttackTime = 15000.0f;
    minAttackTime = 0.25f;
    minDecay1Time = 1.0f;
    maxDecay1Time = 25000.0f;
    minDecay2Time = 1.0f;
    maxDecay2Time = 25000.0f;
    maxReleaseTime = 25000.0f;
    minReleaseTime = 1.0f;
    realtimeTimeChanges = true;
    globalTriggeringMode = 0;
}

void DvkExtendedEnvelope::ExtendedSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& m = value.get<picojson::object>();
    auto number = [](float v) { return picojson::value(static_cast<double>(v)); };
    m["maxDelayTime"] = number(maxDelayTime);
    m["minAttackTime"] = number(minAttackTime);
    m["maxAttackTime"] = number(maxAttackTime);
    m["minDecay1Time"] = number(minDecay1Time);
    m["maxDecay1Time"] = number(maxDecay1Time);
    m["minDecay2Time"] = number(minDecay2Time);
    m["maxDecay2Time"] = number(maxDecay2Time);
    m["minReleaseTime"] = number(minReleaseTime);
    m["maxReleaseTime"] = number(maxReleaseTime);
    m["realtimeTimeChanges"] = picojson::value(realtimeTimeChanges);
    m["forceZeroDisplay"] = picojson::value(forceZeroDisplay);
    m["globalTriggeringMode"] = picojson::value(globalTriggeringMode);
}

bool DvkExtendedEnvelope::ExtendedSettings::setState(const picojson::value& value) {
    reset();
    if (!value.is<picojson::object>())
        return false;
    readEnvelopeTime(value, "maxDelayTime", maxDelayTime);
    readEnvelopeTime(value, "minAttackTime", minAttackTime);
    readEnvelopeTime(value, "maxAttackTime", maxAttackTime);
    readEnvelopeTime(value, "minDecay1Time", minDecay1Time);
    readEnvelopeTime(value, "maxDecay1Time", maxDecay1Time);
    readEnvelopeTime(value, "minDecay2Time", minDecay2Time);
    readEnvelopeTime(value, "maxDecay2Time", maxDecay2Time);
    readEnvelopeTime(value, "minReleaseTime", minReleaseTime);
    readEnvelopeTime(value, "maxReleaseTime", maxReleaseTime);
    Halvern::jsonGetBool(value, "realtimeTimeChanges", realtimeTimeChanges);
    Halvern::jsonGetBool(value, "forceZeroDisplay", forceZeroDisplay);
    readEnvelopeInteger(value, "globalTriggeringMode", globalTriggeringMode);
    return true;
}

} // namespace Dvk

/*
 * Resets, saves and loads the shared envelope options, with resetOwn, writeOwn and readOwn called
 * at the end of each pass for the fields of the derived class. Loading starts from the defaults
 * and overwrites what it can read, so nothing from an earlier preset survives.
 */
#include "engine/modules/modulators/EnvelopeSettings.h"

#include "engine/modules/modulators/EnvelopeCommon.h"
#include "framework/core/JsonHelpers.h"

namespace Dvk::Mod {

void EnvelopeSettings::reset() {
    forceZeroDisplay = true;
    maxDelayTime = 5000.0f;
    maxAttackTime = 15000.0f;
    minAttackTime = 0.25f;
    maxReleaseTime = 25000.0f;
    minReleaseTime = 1.0f;
    realtimeTimeChanges = true;
    globalTriggeringMode = 0;
    resetOwn();
}

void EnvelopeSettings::getState(picojson::value& value) {
    // An existing object is kept and its other keys stay; a value of another kind is replaced,
    // since get on it would fail.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& m = value.get<picojson::object>();
    m["maxDelayTime"] = number(maxDelayTime);
    m["minAttackTime"] = number(minAttackTime);
    m["maxAttackTime"] = number(maxAttackTime);
    m["minReleaseTime"] = number(minReleaseTime);
    m["maxReleaseTime"] = number(maxReleaseTime);
    m["realtimeTimeChanges"] = picojson::value(realtimeTimeChanges);
    m["forceZeroDisplay"] = picojson::value(forceZeroDisplay);
    m["globalTriggeringMode"] = picojson::value(globalTriggeringMode);
    writeOwn(m);
}

bool EnvelopeSettings::setState(const picojson::value& value) {
    // The reset precedes the type check, so a value that is not an object returns false and still
    // leaves defaults behind.
    reset();
    if (!value.is<picojson::object>())
        return false;
    readEnvelopeTime(value, "maxDelayTime", maxDelayTime);
    readEnvelopeTime(value, "minAttackTime", minAttackTime);
    readEnvelopeTime(value, "maxAttackTime", maxAttackTime);
    readEnvelopeTime(value, "minReleaseTime", minReleaseTime);
    readEnvelopeTime(value, "maxReleaseTime", maxReleaseTime);
    Halvern::jsonGetBool(value, "realtimeTimeChanges", realtimeTimeChanges);
    Halvern::jsonGetBool(value, "forceZeroDisplay", forceZeroDisplay);
    readEnvelopeInteger(value, "globalTriggeringMode", globalTriggeringMode);
    // Runs after reset has called resetOwn, so the derived fields already hold their defaults and
    // a reader may skip a key.
    readOwn(value);
    return true;
}

} // namespace Dvk::Mod

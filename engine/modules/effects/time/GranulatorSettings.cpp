/*
 * Converts the granulator's options to a JSON object and back. Saving writes each option under its
 * own key. Loading goes back to the defaults and then lays over them whatever the object holds in
 * usable form, so a partial object gives the same result whatever was set before.
 */
#include "engine/modules/effects/time/GranulatorSettings.h"

#include <algorithm>
#include <cmath>

#include "engine/model/SettingsValues.h"
#include "framework/core/JsonHelpers.h"

namespace Dvk::Fx {

namespace {

void readBool(const picojson::value& object, const char* key, std::atomic<bool>& field) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    if (member != nullptr && member->is<bool>())
        field.store(member->get<bool>(), std::memory_order_relaxed);
}

// The field is stored only after the read succeeds, so a rejected number leaves the default that
// setState has just restored.
void readFloat(const picojson::value& object, const char* key, std::atomic<float>& field) {
    float value = 0.0f;
    if (readFiniteFloat(object, key, value))
        field.store(value, std::memory_order_relaxed);
}

} // namespace

void DvkGranulator::DvkGranulatorSettings::getState(picojson::value& value) {
    // An object passed in keeps its other members; anything else is replaced, since the reference
    // taken next needs an object.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["clearOnTransportStop"] = picojson::value(clearOnTransportStop.load());
    members["clearOnTransportStart"] = picojson::value(clearOnTransportStart.load());
    members["maxDelayTime"] = picojson::value(static_cast<double>(maxDelayTime.load()));
    members["minGrainLength"] = picojson::value(static_cast<double>(minGrainLength.load()));
    members["maxGrainLength"] = picojson::value(static_cast<double>(maxGrainLength.load()));
    members["maxGrains"] = picojson::value(static_cast<int64_t>(maxGrains.load()));
    members["saveFrozenBuffer"] = picojson::value(saveFrozenBuffer.load());
}

bool DvkGranulator::DvkGranulatorSettings::setState(const picojson::value& value) {
    // Runs before the type check, so a value that is no object returns false with the defaults in
    // place, not the old options.
    reset();
    if (!value.is<picojson::object>())
        return false;
    readBool(value, "clearOnTransportStop", clearOnTransportStop);
    readBool(value, "clearOnTransportStart", clearOnTransportStart);
    readFloat(value, "maxDelayTime", maxDelayTime);
    readFloat(value, "maxGrainLength", maxGrainLength);
    readFloat(value, "minGrainLength", minGrainLength);
    // A whole number (written with or without a fraction); a fraction is cut off, and the limit
    // is kept within the signed 32-bit range the voices compare it in.
    const picojson::value* grains = Halvern::jsonMember(value, "maxGrains");
    double count = 0.0;
    // The finite test comes first because clamp lets NaN through, and casting that to an integer
    // is undefined. 16.9 is stored as 16 and 1e12 as 2147483647.
    if (grains != nullptr && Halvern::jsonReadDouble(*grains, count) && std::isfinite(count))
        maxGrains.store(static_cast<int64_t>(std::clamp(std::trunc(count), -2147483648.0, 2147483647.0)),
                        std::memory_order_relaxed);
    readBool(value, "saveFrozenBuffer", saveFrozenBuffer);
    // Applied to the stored value, so it holds for a loaded number and the default alike: 5 ms
    // becomes 100 ms.
    maxDelayTime.store(std::clamp(maxDelayTime.load(std::memory_order_relaxed), kMinMaxDelayTime, kMaxMaxDelayTime),
                       std::memory_order_relaxed);
    return true;
}

void DvkGranulator::DvkGranulatorSettings::reset() {
    clearOnTransportStop = false;
    clearOnTransportStart = false;
    maxDelayTime = kDefaultMaxDelayTime;
    minGrainLength = 10.0f;
    maxGrainLength = 100.0f;
    maxGrains = 16;
    saveFrozenBuffer = false;
}

} // namespace Dvk::Fx

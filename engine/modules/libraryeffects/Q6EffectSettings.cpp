/*
 * Stores the two transport-clear flags in a JSON object and reads them back, going through atomics
 * because the audio thread reads them too.
 */
#include "engine/modules/libraryeffects/Q6EffectSettings.h"

#include "framework/core/JsonHelpers.h"

namespace Dvk {

void DvkQ6Settings::getState(picojson::value& value) {
    // A value that is not an object is replaced by an empty one; an existing object keeps its
    // other keys.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    auto& object = value.get<picojson::object>();
    object["clearOnTransportStop"] = picojson::value(clearOnTransportStop.load(std::memory_order_relaxed));
    object["clearOnTransportStart"] = picojson::value(clearOnTransportStart.load(std::memory_order_relaxed));
}

bool DvkQ6Settings::setState(const picojson::value& value) {
    // Both start false, so a key absent from the state switches its flag off instead of keeping
    // the previous setting.
    bool stop = false;
    bool start = false;
    Halvern::jsonGetBool(value, "clearOnTransportStop", stop);
    Halvern::jsonGetBool(value, "clearOnTransportStart", start);
    clearOnTransportStop.store(stop, std::memory_order_relaxed);
    clearOnTransportStart.store(start, std::memory_order_relaxed);
    return true;
}

void DvkQ6Settings::reset() {
    clearOnTransportStop.store(false, std::memory_order_relaxed);
    clearOnTransportStart.store(false, std::memory_order_relaxed);
}

} // namespace Dvk

#pragma once
// Dvk::DvkQ6Settings: the options of a wrapped library effect, stored in the module state under
// "pluginSettings": "clearOnTransportStop" and "clearOnTransportStart" (booleans; re-prepare
// the library effect when the host transport stops / starts). Values that are present but not
// booleans are ignored (the flag stays false).
//
// Threading: written on the main thread (states), read on the audio thread (transport
// notifications); both flags are atomics.

#include <atomic>

#include "engine/model/DvkPlugin.h"

namespace Dvk {

class DvkQ6Settings : public DvkPlugin::Settings {
public:
    std::atomic<bool> clearOnTransportStop{false};
    std::atomic<bool> clearOnTransportStart{false};

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;
};

} // namespace Dvk

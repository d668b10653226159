#include "framework/core/VstInstancesTracker.h"

#include "framework/core/Cleanup.h"

namespace Halvern {

VstInstancesTracker* VstInstancesTracker::get() {
    return singleton<VstInstancesTracker>();
}

bool VstInstancesTracker::addInstance(const void* plugin) {
    VstInstancesTracker* tracker = get();
    const void* key = plugin;
    tracker->add(key, plugin);
    return tracker->size() == 1;
}

bool VstInstancesTracker::removeInstance(const void* plugin) {
    VstInstancesTracker* tracker = get();
    tracker->remove(plugin);
    if (tracker->size() != 0)
        return false;
    IExecutionner::cleanup(nullptr); // deletes the tracker as well
    return true;
}

size_t VstInstancesTracker::liveCount() {
    const VstInstancesTracker* tracker = existingSingleton<VstInstancesTracker>();
    return tracker == nullptr ? 0 : tracker->size();
}

} // namespace Halvern

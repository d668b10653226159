#include "framework/core/VstInstancesTracker.h"

#include <mutex>

#include "framework/core/Cleanup.h"

namespace Halvern {

namespace {

// Serialises registrations, removals and the cleanup the last removal runs: hosts create and
// destroy instances on several threads at once. Recursive: a plug-in object holds it over its
// whole registration step (lockInstances). Never destroyed (it outlives every tracker).
std::recursive_mutex& trackerMutex() {
    static std::recursive_mutex* mutex = new std::recursive_mutex();
    return *mutex;
}

} // namespace

std::unique_lock<std::recursive_mutex> VstInstancesTracker::lockInstances() {
    return std::unique_lock<std::recursive_mutex>(trackerMutex());
}

VstInstancesTracker* VstInstancesTracker::get() {
    return singleton<VstInstancesTracker>();
}

bool VstInstancesTracker::addInstance(const void* plugin) {
    std::lock_guard<std::recursive_mutex> lock(trackerMutex());
    VstInstancesTracker* tracker = get();
    const void* key = plugin;
    tracker->add(key, plugin);
    return tracker->size() == 1;
}

bool VstInstancesTracker::removeInstance(const void* plugin) {
    std::lock_guard<std::recursive_mutex> lock(trackerMutex());
    VstInstancesTracker* tracker = get();
    tracker->remove(plugin);
    if (tracker->size() != 0)
        return false;
    IExecutionner::cleanup(nullptr); // deletes the tracker as well
    return true;
}

size_t VstInstancesTracker::liveCount() {
    std::lock_guard<std::recursive_mutex> lock(trackerMutex());
    const VstInstancesTracker* tracker = existingSingleton<VstInstancesTracker>();
    return tracker == nullptr ? 0 : tracker->size();
}

} // namespace Halvern

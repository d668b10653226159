#pragma once
// Halvern::VstInstancesTracker: the registry of live plug-in objects, keyed and valued by
// their addresses. It is itself a singleton of the cleanup list. The plug-in object adds
// itself at construction and removes itself in its destructor; when the last one goes, the
// global cleanup list runs and frees every process-wide singleton, newest first (the tracker
// included). A plug-in object created afterwards starts a new generation of singletons.
//
// Threading: any thread. Hosts construct and destroy plug-in objects on several threads at
// once; adding, removing (with the cleanup the last removal runs) and counting are serialised
// by one process-wide mutex. Use the static functions, not the map itself. A plug-in object
// holds the same mutex (lockInstances) over its whole registration step, which also reads and
// writes the product's shared configuration, so that step never overlaps another instance's
// registration or the cleanup run by the last removal.

#include "framework/core/Registry.h"

#include <cstddef>
#include <mutex>

namespace Halvern {

class VstInstancesTracker : public Registry<const void*, const void*> {
public:
    // Holds the process-wide instance mutex (recursive) until the lock goes.
    static std::unique_lock<std::recursive_mutex> lockInstances();
    // The tracker, created on first use (registering it in the cleanup list).
    static VstInstancesTracker* get();

    // Adds a live plug-in object; true when it is the only one (the count went from 0 to 1).
    static bool addInstance(const void* plugin);

    // Removes a plug-in object (creating the tracker if needed). When no live object is left,
    // runs the global cleanup list; true when it ran. The tracker is then gone too.
    static bool removeInstance(const void* plugin);

    // Number of live plug-in objects (0 when there is no tracker).
    static size_t liveCount();
};

} // namespace Halvern

#pragma once
// Halvern::VstInstancesTracker: the registry of live plug-in objects, keyed and valued by
// their addresses. It is itself a singleton of the cleanup list. The plug-in object adds
// itself at construction and removes itself in its destructor; when the last one goes, the
// global cleanup list runs and frees every process-wide singleton, newest first (the tracker
// included). A plug-in object created afterwards starts a new generation of singletons.
//
// Threading: main thread only (plug-in objects are constructed and destroyed there).

#include "framework/core/Registry.h"

#include <cstddef>

namespace Halvern {

class VstInstancesTracker : public Registry<const void*, const void*> {
public:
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

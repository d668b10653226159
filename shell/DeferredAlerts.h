#pragma once
// Alerts that must not be modal where they are raised.
//
// While a host creates a plug-in (the factory) or scans it, no modal alert may appear: the host
// may be scanning in the background, or have no window to put it on. `ScopedDeferredAlerts`
// installs, for its lifetime, an alert hook that logs each alert and keeps it in a process-wide
// list instead of showing it (the alert gets its default answer at once); the previous hook is
// restored afterwards. The editor shows the kept alerts when it opens (`takeDeferredAlerts`).
//
// The hook is process-wide, so alerts that other threads raise during the scope are deferred
// too; they are kept, not lost.
//
// Threading: any thread; the list is guarded by a mutex. Scopes nest.

#include <vector>

#include "framework/core/Alerts.h"

namespace zorv::juce_host {

class ScopedDeferredAlerts {
public:
    ScopedDeferredAlerts();
    ~ScopedDeferredAlerts();
    ScopedDeferredAlerts(const ScopedDeferredAlerts&) = delete;
    ScopedDeferredAlerts& operator=(const ScopedDeferredAlerts&) = delete;

private:
    Halvern::AlertHook previous;
};

// The alerts kept since the last call, oldest first (at most the newest 64 are kept).
std::vector<Halvern::AlertRequest> takeDeferredAlerts();

// Shows every kept alert now through the current alert hook (the editor calls it when it opens).
void showDeferredAlerts();

} // namespace zorv::juce_host

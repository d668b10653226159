#pragma once
// Alerts that must not be modal where they are raised.
//
// While a host creates a plug-in (the factory) or scans it, no modal alert may appear: the host
// may be scanning in the background, or have no window to put it on. `ScopedDeferredAlerts`
// installs, for its lifetime, an alert hook that logs each alert and keeps it in a process-wide
// list instead of showing it (the alert gets its default answer at once); the previous hook is
// restored afterwards. The editor window shows the kept alerts when it opens (`showDeferredAlerts`).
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

// Shows every kept alert now through the current alert hook, as a note with its default button
// alone (each was answered when it was raised); the host's editor window calls it once the
// engine's editor is open, which shows them on its panel.
void showDeferredAlerts();

} // namespace zorv::juce_host

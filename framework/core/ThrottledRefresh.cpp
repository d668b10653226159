/*
 * Repeats a virtual refresh through one timer call, whose handle doubles as the armed flag.
 */
#include "framework/core/ThrottledRefresh.h"

namespace Halvern {

ThrottledRefresh::ThrottledRefresh(MainTimer* timer, int32_t intervalMs) noexcept
    : refreshTimer(timer), refreshIntervalMs(intervalMs) {}

ThrottledRefresh::~ThrottledRefresh() {
    // The scheduled lambda captures `this`, so its call must not outlive the object.
    stopRefreshTimer();
}

void ThrottledRefresh::startRefreshTimer() {
    // Arming again keeps the pending deadline, so steady requests cannot postpone the refresh.
    if (refreshTimer == nullptr || refreshIntervalMs <= 0 || refreshCall.isActive())
        return;
    refreshCall = refreshTimer->scheduleCall(
        [this](void*&) {
            try {
                // A throw skips the assignment: after true the call repeats, after the initial
                // false it ends.
                lastRefreshResult = throttledRefresh();
            } catch (...) {
                // The previous answer stands.
            }
            return lastRefreshResult;
        },
        static_cast<uint32_t>(refreshIntervalMs), "throttledRefresh");
}

void ThrottledRefresh::stopRefreshTimer() noexcept {
    refreshCall.cancel();
}

bool ThrottledRefresh::throttledRefresh() {
    return false;
}

} // namespace Halvern

#pragma once
// Halvern::ThrottledRefresh: runs `throttledRefresh` on the main-thread timer at most once per
// interval, however often it is armed.
//
// `startRefreshTimer` schedules one timer call after the interval, unless the interval is 0
// (or negative) or a call is already pending. The call runs `throttledRefresh`; it stays
// scheduled while that answers true and ends when it answers false (the pending handle is then
// empty and the next `startRefreshTimer` schedules again). An exception from `throttledRefresh`
// is swallowed and the previous answer is used instead. Without a timer (objects used outside
// a plug-in instance) arming does nothing.
//
// Threading: main thread only (arming schedules on the timer, which allocates and locks; the
// call runs in the timer's passes on the main thread).

#include <cstdint>

#include "framework/core/MainTimer.h"

namespace Halvern {

class ThrottledRefresh {
public:
    ThrottledRefresh(MainTimer* timer, int32_t intervalMs) noexcept;
    // Ends the pending call.
    virtual ~ThrottledRefresh();
    ThrottledRefresh(const ThrottledRefresh&) = delete;
    ThrottledRefresh& operator=(const ThrottledRefresh&) = delete;

    // Arms the refresh (see the file comment).
    void startRefreshTimer();
    // Ends the pending call without running it.
    void stopRefreshTimer() noexcept;
    bool isRefreshPending() const noexcept { return refreshCall.isActive(); }

    MainTimer* getRefreshTimer() const noexcept { return refreshTimer; }
    int32_t getRefreshInterval() const noexcept { return refreshIntervalMs; }
    bool getLastRefreshResult() const noexcept { return lastRefreshResult; }

    // The refresh; true keeps the call scheduled. The base answers false.
    virtual bool throttledRefresh();

private:
    MainTimer::CallID refreshCall;
    MainTimer* refreshTimer;
    int32_t refreshIntervalMs;
    bool lastRefreshResult = false;
};

} // namespace Halvern

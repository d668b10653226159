#include "framework/core/MainTimer.h"

#include <algorithm>
#include <vector>

namespace Halvern {

namespace {

// Set while a pass of any timer is on the call stack, so passes never nest.
std::atomic<bool> tickGuard{false};

// The live timers and when each fires next, for fireDueTimers.
struct TimerList {
    struct Entry {
        MainTimer* timer;
        MainTimer::TimePoint nextFire;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
};

TimerList& timerList() {
    // Never destroyed: timers may outlive static destruction order.
    static TimerList* list = new TimerList;
    return *list;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CallID

MainTimer::CallID::CallID(ScheduledCall* entry, MainTimer* timer) : entry(entry), timer(timer) {
    if (entry)
        entry->handle = this;
}

MainTimer::CallID::CallID(CallID&& other) noexcept {
    takeOver(other);
}

MainTimer::CallID& MainTimer::CallID::operator=(CallID&& other) noexcept {
    if (this == &other)
        return *this;
    if (timer) {
        std::lock_guard<std::recursive_mutex> lock(timer->mutex);
        endLocked();
    }
    entry = nullptr;
    timer = nullptr;
    takeOver(other);
    return *this;
}

void MainTimer::CallID::takeOver(CallID& other) noexcept {
    MainTimer* otherTimer = other.timer;
    if (!otherTimer)
        return;
    std::lock_guard<std::recursive_mutex> lock(otherTimer->mutex);
    entry = other.entry;
    timer = otherTimer;
    if (entry)
        entry->handle = this;
    other.entry = nullptr;
    other.timer = nullptr;
}

MainTimer::CallID::~CallID() {
    // Takes the timer's lock (the pass reads the back pointer under it) so that a call never
    // points at a handle that is gone.
    if (timer) {
        std::lock_guard<std::recursive_mutex> lock(timer->mutex);
        endLocked();
    }
}

void MainTimer::CallID::endLocked() noexcept {
    if (entry) {
        entry->finished.store(true);
        entry->handle = nullptr;
        entry = nullptr;
    }
    // A detached handle forgets its timer too: the timer no longer knows the handle and may
    // go before it.
    timer = nullptr;
}

void MainTimer::CallID::cancel() noexcept {
    if (!timer)
        return;
    std::lock_guard<std::recursive_mutex> lock(timer->mutex);
    endLocked();
}

void MainTimer::CallID::setInterval(uint32_t ms) noexcept {
    if (!timer)
        return;
    std::lock_guard<std::recursive_mutex> lock(timer->mutex);
    if (entry)
        entry->intervalMs.store(ms);
}

bool MainTimer::CallID::isActive() const noexcept {
    if (!timer)
        return false;
    std::lock_guard<std::recursive_mutex> lock(timer->mutex);
    return entry != nullptr;
}

const std::string& MainTimer::CallID::getName() const noexcept {
    static const std::string empty;
    if (!timer)
        return empty;
    std::lock_guard<std::recursive_mutex> lock(timer->mutex);
    return entry ? entry->name : empty;
}

// ---------------------------------------------------------------------------------------------
// MainTimer

MainTimer::MainTimer(uint32_t periodMs, ClockFunction clock)
    : periodMs(periodMs == 0 ? 100 : periodMs), clock(std::move(clock)) {
    TimerList& list = timerList();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.entries.push_back({this, Clock::now() + std::chrono::milliseconds(this->periodMs)});
}

MainTimer::~MainTimer() {
    {
        TimerList& list = timerList();
        std::lock_guard<std::mutex> lock(list.mutex);
        list.entries.erase(std::remove_if(list.entries.begin(), list.entries.end(),
                                          [this](const TimerList::Entry& e) { return e.timer == this; }),
                           list.entries.end());
    }
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (ScheduledCall& entry : calls)
        detachLocked(entry);
    calls.clear();
}

void MainTimer::detachLocked(ScheduledCall& entry) noexcept {
    if (entry.handle) {
        entry.handle->entry = nullptr;
        entry.handle->timer = nullptr;
        entry.handle = nullptr;
    }
}

MainTimer::CallID MainTimer::scheduleCall(Callback callback, uint32_t intervalMs, std::string name,
                                          void* userData) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    ScheduledCall& entry = calls.emplace_back();
    entry.callback = std::move(callback);
    entry.userData = userData;
    entry.intervalMs.store(intervalMs);
    entry.lastRun = now();
    entry.name = std::move(name);
    return CallID(&entry, this);
}

void MainTimer::cancelCall(CallID& handle, bool runOnce) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    ScheduledCall* entry = handle.timer == this ? handle.entry : nullptr;
    if (!entry)
        return;
    if (runOnce && entry->callback) {
        try {
            void* data = entry->userData;
            entry->callback(data);
        } catch (...) {
            // The call ends either way.
        }
    }
    // The callback may have ended or moved the handle itself.
    if (handle.entry == entry)
        handle.endLocked();
    else
        entry->finished.store(true);
}

size_t MainTimer::getNumCalls() const {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return calls.size();
}

void MainTimer::fire() {
    tick();
}

void MainTimer::tick() {
    struct TickingScope {
        std::atomic<bool>& ticking;
        explicit TickingScope(std::atomic<bool>& t) : ticking(t) { ticking.store(true); }
        ~TickingScope() { ticking.store(false); }
    } tickingScope(ticking);

    if (tickGuard.exchange(true))
        return;  // a pass is already on the stack
    struct GuardScope {
        ~GuardScope() { tickGuard.store(false); }
    } guardScope;

    std::list<ScheduledCall>::iterator it;
    size_t n = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        it = calls.begin();
        n = calls.size();
    }
    const TimePoint passTime = now();

    try {
        // Only this thread removes entries, so the first n stay valid without the lock. The
        // iterator is not advanced past the n-th entry: appends may be linking behind it.
        for (size_t i = 0; i < n; ++i) {
            ScheduledCall& entry = *it;
            if (!entry.finished.load()) {
                const auto elapsed =
                    std::chrono::duration_cast<std::chrono::milliseconds>(passTime - entry.lastRun).count();
                if (static_cast<uint32_t>(elapsed) >= entry.intervalMs.load()) {
                    void* data = entry.userData;
                    const bool again = entry.callback(data);
                    if (again) {
                        entry.lastRun = passTime;
                    } else {
                        std::lock_guard<std::recursive_mutex> lock(mutex);
                        entry.finished.store(true);
                        if (entry.handle)
                            entry.handle->endLocked();
                    }
                }
            }
            if (i + 1 < n)
                ++it;
        }
    } catch (...) {
        return;  // the pass ends; finished calls are removed by a later pass
    }

    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (auto e = calls.begin(); e != calls.end();) {
        if (e->finished.load()) {
            if (e->handle)
                e->handle->endLocked();
            e = calls.erase(e);
        } else {
            ++e;
        }
    }
}

void MainTimer::fireDueTimers(TimePoint now) {
    TimerList& list = timerList();
    std::vector<MainTimer*> due;
    {
        std::lock_guard<std::mutex> lock(list.mutex);
        for (TimerList::Entry& e : list.entries) {
            if (e.nextFire <= now) {
                due.push_back(e.timer);
                const auto period = std::chrono::milliseconds(e.timer->periodMs);
                e.nextFire += period;
                if (e.nextFire <= now)
                    e.nextFire = now + period;
            }
        }
    }
    for (MainTimer* timer : due) {
        // A callback of an earlier timer may have destroyed this one.
        bool alive = false;
        {
            std::lock_guard<std::mutex> lock(list.mutex);
            alive = std::any_of(list.entries.begin(), list.entries.end(),
                                [timer](const TimerList::Entry& e) { return e.timer == timer; });
        }
        if (alive)
            timer->fire();
    }
}

} // namespace Halvern

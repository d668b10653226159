#pragma once

// The usage-report session of one plug-in instance: events go into a bounded queue (100; a
// further event is dropped) and a thread named "reporting" posts them oldest first, one request
// each. An event the endpoint does not take (any answer but a 2xx, or none) stays at the front
// and is tried again at the next event or after the retry period, without limit; the events
// behind it wait.
//
// Shutdown: the destructor gives the thread one second per queued event plus one second
// (`shutdownTimePerEvent`) to send what is queued ("session.ended" among it); the thread stops at
// the first event that fails. Once that time is spent it cancels the request in flight rather
// than killing the thread, always joins the thread and drops what is left: it never leaves a
// thread behind, and a request's own limit (5 s) bounds how long a cancel takes to land.
//
// Threading: the tracking operations, `identify` and `setEngineMode` may come from any thread;
// they hold the queue's lock only to append and never wait on the network. The reporting thread
// holds the lock only to copy and remove the front event.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "analytics/EventSender.h"
#include "analytics/Session.h"

namespace Analytics::PostHog {

struct SessionOptions {
    std::string endpoint;
    std::string apiKey;
    // The millisecond counter behind "msecs_since_last_event" and the engine mode's durations.
    EventSender::Clock clock = &millisecondCounter;
    std::chrono::milliseconds retryPeriod{10000};
    // The destructor waits at most (queued events + 1) times this for the thread.
    std::chrono::milliseconds shutdownTimePerEvent{1000};
};

class Session final : public Analytics::Session {
public:
    static constexpr size_t kMaxQueuedEvents = 100;

    // `identity` and `http` must outlive the session.
    Session(const RequestContext& context, UserIdentity* identity, HttpSession* http, SessionOptions options);
    ~Session() override;

    void trackSession(bool started) override;
    void track(const Event& event) override;
    void trackError(const std::string& description, bool isFatal) override;
    void identify(const std::string& userId, const std::string& email) override;
    std::string getOpaqueId() override;
    void setEngineMode(const std::string& mode) override;

    const std::string& getSessionId() const noexcept { return sender.getSessionId(); }
    size_t getNumQueuedEvents() const;

private:
    void queue(Event event);
    void run();
    void drain(std::unique_lock<std::mutex>& guard);

    UserIdentity* identity;
    HttpSession* http;
    const SessionOptions options;
    EventSender sender;

    mutable std::mutex mutex;
    std::condition_variable wake;    // the reporting thread waits on it
    std::condition_variable stopped; // the destructor waits on it
    std::deque<Event> pending;
    bool woken = false;
    bool stopping = false;
    bool finished = false;
    std::chrono::steady_clock::time_point deadline;
    std::string engineMode;
    uint32_t modeChangeTime;

    std::thread thread; // last: starts when everything above is built
};

} // namespace Analytics::PostHog

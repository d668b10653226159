#include "analytics/PostHogSession.h"

#include <pthread.h>
#include <signal.h>

namespace Analytics::PostHog {

Session::Session(const RequestContext& context, UserIdentity* identity, HttpSession* http, SessionOptions options)
    : identity(identity), http(http), options(std::move(options)),
      sender(context, identity, http, this->options.endpoint, this->options.apiKey, this->options.clock),
      modeChangeTime(this->options.clock()), thread([this] { run(); }) {
    // Named here rather than by the thread itself, so the name is there when the constructor
    // returns (a host's or a test's view of the process's threads sees it at once).
    pthread_setname_np(thread.native_handle(), "reporting");
}

Session::~Session() {
    std::unique_lock<std::mutex> guard(mutex);
    stopping = true;
    woken = true;
    deadline = std::chrono::steady_clock::now() + options.shutdownTimePerEvent * static_cast<int>(pending.size() + 1);
    wake.notify_all();
    const bool done = stopped.wait_until(guard, deadline, [this] { return finished; });
    guard.unlock();
    if (!done)
        http->cancel();
    thread.join();
}

void Session::queue(Event event) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (pending.size() < kMaxQueuedEvents)
            pending.push_back(std::move(event));
        woken = true;
    }
    wake.notify_all();
}

void Session::trackSession(bool started) {
    queue(Event{started ? "session.started" : "session.ended", {}});
}

void Session::track(const Event& event) {
    queue(event);
}

void Session::trackError(const std::string& description, bool isFatal) {
    queue(Event{"error", {{"description", description}, {"isFatal", isFatal ? "true" : "false"}}});
}

void Session::identify(const std::string& userId, const std::string& email) {
    if (userId.empty()) {
        identity->reset(); // whatever `email` holds
        return;
    }
    identity->setUser(userId, email);
    const UserIdentity::Texts texts = identity->texts();
    queue(Event{"$identify", {{"$anon_distinct_id", texts.opaqueId}, {"email", texts.userEmail}}});
}

std::string Session::getOpaqueId() {
    return identity->texts().opaqueId;
}

void Session::setEngineMode(const std::string& mode) {
    Event changed;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (mode == engineMode)
            return; // not a change
        engineMode = mode;
        if (mode.empty() || mode == "No Mode")
            return;
        const uint32_t now = options.clock();
        changed = Event{"engine_mode.changed",
                        {{"new_mode", mode}, {"previous_mode", ""}, {"previous_duration", std::to_string(now - modeChangeTime)}}};
        modeChangeTime = now;
    }
    queue(std::move(changed));
    queue(Event{"$pageview", {{"$current_url", mode}}});
}

size_t Session::getNumQueuedEvents() const {
    std::lock_guard<std::mutex> guard(mutex);
    return pending.size();
}

void Session::run() {
    // A peer that drops the connection while a request is written must not end the host with
    // SIGPIPE (libcurl leaves signals alone when told to, and TLS writes can raise it): this
    // thread blocks it, so the write fails instead. The host's own threads are untouched.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    std::unique_lock<std::mutex> guard(mutex);
    for (;;) {
        wake.wait_for(guard, options.retryPeriod, [this] { return woken; });
        woken = false;
        drain(guard);
        if (stopping)
            break;
    }
    finished = true;
    stopped.notify_all();
}

void Session::drain(std::unique_lock<std::mutex>& guard) {
    while (!pending.empty()) {
        if (stopping && std::chrono::steady_clock::now() >= deadline)
            return; // out of time: the rest is dropped with the session
        const Event front = pending.front();
        guard.unlock();
        bool sent = false;
        bool unwritable = false;
        try {
            sent = sender.send(front);
        } catch (...) {
            // Nothing may leave this thread (it would end the host); an event that cannot even
            // be written (out of memory) is dropped rather than tried for ever.
            unwritable = true;
        }
        guard.lock();
        if (!sent && !unwritable)
            return; // stays at the front for the next wake-up
        // Only this thread removes events, so the front is still the one just sent.
        pending.pop_front();
    }
}

} // namespace Analytics::PostHog

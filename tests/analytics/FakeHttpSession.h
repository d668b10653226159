#pragma once
// A scripted transport for the analytics tests: records every post, answers from a list of
// statuses (then `fallback`; a 2xx is a success), and can hold a post until it is released or cancelled, so a test
// can keep events queued or see the session's shutdown cancel a request in flight.
//
// Threading: post() on the reporting thread; the rest from the test's thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/HttpSession.h"

namespace zorv::test {

class FakeHttpSession : public Analytics::HttpSession {
public:
    struct Call {
        std::string url, headers, body;
    };

    bool post(const std::string& url, const std::string& headers, const std::string& body) override {
        std::unique_lock<std::mutex> guard(mutex);
        calls.push_back({url, headers, body});
        changed.notify_all();
        changed.wait(guard, [this] { return !holding || cancelled; });
        if (cancelled)
            return false;
        if (statuses.empty())
            return Analytics::isSuccessStatus(fallback);
        const int status = statuses.front();
        statuses.pop_front();
        return Analytics::isSuccessStatus(status);
    }
    void cancel() noexcept override {
        std::lock_guard<std::mutex> guard(mutex);
        cancelled = true;
        ++cancels;
        changed.notify_all();
    }

    void answer(std::initializer_list<int> next) {
        std::lock_guard<std::mutex> guard(mutex);
        statuses.insert(statuses.end(), next);
    }
    void setFallback(int status) {
        std::lock_guard<std::mutex> guard(mutex);
        fallback = status;
    }
    void hold(bool on) {
        std::lock_guard<std::mutex> guard(mutex);
        holding = on;
        changed.notify_all();
    }
    // Waits (bounded, for a broken session not to hang the suite) until `n` posts have begun.
    bool waitForCalls(size_t n) {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return calls.size() >= n; });
    }
    std::vector<Call> getCalls() {
        std::lock_guard<std::mutex> guard(mutex);
        return calls;
    }
    int getCancels() {
        std::lock_guard<std::mutex> guard(mutex);
        return cancels;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Call> calls;
    std::deque<int> statuses;
    int fallback = 200;
    bool holding = false;
    bool cancelled = false;
    int cancels = 0;
};

} // namespace zorv::test

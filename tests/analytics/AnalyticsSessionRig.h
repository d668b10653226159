#pragma once
// A session over the scripted transport with a settable millisecond clock, for the session
// tests; bodies are read back as JSON.

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "analytics/PostHogSession.h"
#include "tests/analytics/FakeHttpSession.h"

namespace zorv::test {

struct AnalyticsSessionRig {
    explicit AnalyticsSessionRig(std::chrono::milliseconds retryPeriod = std::chrono::seconds(600),
                                 std::chrono::milliseconds shutdownTimePerEvent = std::chrono::milliseconds(1000)) {
        Analytics::PostHog::SessionOptions options;
        options.endpoint = "https://capture.invalid/batch";
        options.apiKey = "test-key";
        options.clock = [clock = now] { return clock->load(); };
        options.retryPeriod = retryPeriod;
        options.shutdownTimePerEvent = shutdownTimePerEvent;
        session = std::make_unique<Analytics::PostHog::Session>(context, &identity, &http, options);
    }

    static nlohmann::json parse(const FakeHttpSession::Call& call) { return nlohmann::json::parse(call.body); }
    nlohmann::json body(size_t index) { return parse(http.getCalls().at(index)); }
    // Waits until `n` posts have begun and answers the event name of post `n` - 1.
    std::string nthEvent(size_t n) {
        if (!http.waitForCalls(n))
            return "(no post)";
        return body(n - 1)["event"].get<std::string>();
    }
    void setClock(uint32_t ms) { now->store(ms); }

    std::shared_ptr<std::atomic<uint32_t>> now = std::make_shared<std::atomic<uint32_t>>(1000);
    Analytics::RequestContext context{"desktop", "plugins", "Zorv Synth", "1.2.5", "RWD37", "Linux", "6.1", "", "", "release"};
    Analytics::PostHog::UserIdentity identity;
    FakeHttpSession http;
    std::unique_ptr<Analytics::PostHog::Session> session;
};

} // namespace zorv::test

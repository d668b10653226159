// Usage reports: what queueing an event costs the caller's thread (ns; the reporting thread
// drains into a transport that answers at once), and building one request body (us).
#include <benchmark/benchmark.h>

#include "analytics/PostHogSession.h"
#include "analytics/RequestBody.h"

namespace {

// Reports success without touching a network, so the figures do not depend on a server or a
// connection.
class InstantHttpSession : public Analytics::HttpSession {
public:
    bool post(const std::string&, const std::string&, const std::string&) override { return true; }
};

const Analytics::RequestContext kBenchContext{"desktop", "plugins",  "Zorv Synth", "1.2.5", "RWD37",
                                              "Linux",   "6.1.0.0", "",           "",      "release"};

void BM_AnalyticsQueueOneEvent(benchmark::State& state) {
    // The session gets the addresses of `http` and `identity`, so both are declared before it:
    // locals are destroyed in reverse order, and the session is gone before the objects it points
    // to.
    InstantHttpSession http;
    Analytics::PostHog::UserIdentity identity;
    Analytics::PostHog::SessionOptions options;
    options.endpoint = "https://capture.invalid/batch";
    options.apiKey = "bench-key";
    Analytics::PostHog::Session session(kBenchContext, &identity, &http, options);
    // Built once outside the timed loop, so making its strings and properties does not count
    // towards the cost of queueing.
    const Analytics::Event event{"preset.loaded", {{"name", "Init"}, {"bank", "Factory"}}};
    for (auto _ : state)
        session.track(event);
}
BENCHMARK(BM_AnalyticsQueueOneEvent);

void BM_AnalyticsBuildOneBody(benchmark::State& state) {
    const Analytics::Event event{"session.started", {{"host", "Bench Host"}, {"format", "VST3"}}};
    // Each pass builds a whole new body from the same inputs; DoNotOptimize keeps the compiler
    // from dropping the unused result.
    for (auto _ : state)
        benchmark::DoNotOptimize(Analytics::makeRequestBody(kBenchContext, "bench-key", "0f1e2d3c-0000-4000-8000-000000000000",
                                                            "11111111-2222-4333-8444-555555555555", event, 1234));
}
BENCHMARK(BM_AnalyticsBuildOneBody)->Unit(benchmark::kMicrosecond);

} // namespace

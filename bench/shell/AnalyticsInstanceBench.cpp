// What usage reports cost an instance of the product in process: creating and deleting the
// adapter on the factory pack with reports off (no settings file) and on (a settings file naming
// a loopback server that answers 204 at once, through the product factory's test hook; the
// deletion then sends "session.ended" and joins the reporting thread).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "bench/shell/PackedDataHome.h"
#include "shell/product/ProcessorFactory.h"
#include "shell/product/ProductAnalytics.h"
#include "tests/support/net/LoopbackHttpServer.h"

namespace {

using namespace zorv::juce_host;

void BM_AdapterWithAnalytics(benchmark::State& state) {
    const bool on = state.range(0) != 0;
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const PackedDataHome home;
    zorv::test::LoopbackHttpServer server(
        [](const std::string&, const std::string&) { return zorv::test::HttpReply::with(204); });
    const std::filesystem::path settings =
        std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Brannoway" / "Zorv Synth" / "analytics.json";
    if (on) {
        std::ofstream(settings) << R"({"enabled": true, "endpoint": ")" << server.url("/capture")
                                << R"(", "apiKey": "bench"})";
        Analytics::CurlHttpOptions options;
        options.allowLoopbackHttp = true;
        options.loopbackSocketsOnly = true;
        setProductAnalyticsTransportForTests(options);
    }
    for (auto _ : state) {
        auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
        benchmark::DoNotOptimize(adapter.get());
        adapter.reset();
    }
    setProductAnalyticsTransportForTests(std::nullopt);
    state.counters["requests"] = static_cast<double>(server.requests().size());
}
BENCHMARK(BM_AdapterWithAnalytics)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

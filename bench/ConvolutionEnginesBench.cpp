// The six convolution engine kinds (time-domain and FFT engines with blocks of 128; two-stage
// engines with heads of 128 over either head kind and tails of 8192, in place and with the
// worker thread) on noise impulses of 1 k, 32 k and 128 k samples and of 0.5, 2 and 6 s at
// 44.1 kHz, in calls of 64 and 512 samples. Reported per call: mean, p99 and maximum in
// nanoseconds, waits for the worker included, and for the background kinds the hand-over
// waits that blocked; "ns_per_sample" as in the other benchmarks (read the rate as ns).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/modules/effects/convolution/BackgroundTwoStageConvolver.h"
#include "engine/modules/effects/convolution/DirectConvolver.h"
#include "engine/modules/effects/convolution/FftConvolver.h"
#include "engine/modules/effects/convolution/TwoStageConvolver.h"

namespace zorv::bench::convolution_engines {
namespace {

using namespace Dvk::Conv;

constexpr size_t kHead = 128;
constexpr size_t kTail = 8192;

std::vector<float> noise(size_t n, uint32_t seed) {
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
    }
    return v;
}

std::vector<float> impulse(size_t n) {
    std::vector<float> h = noise(n, 7);
    for (size_t i = 0; i < n; ++i)
        h[i] *= std::exp(-4.0f * static_cast<float>(i) / static_cast<float>(n));
    return h;
}

template <class Engine>
bool initEngine(Engine& engine, const std::vector<float>& h) {
    if constexpr (std::is_same_v<Engine, DirectConvolver> || std::is_same_v<Engine, FftConvolver>)
        return engine.init(kHead, h.data(), h.size());
    else
        return engine.init(kHead, kTail, h.data(), h.size());
}

template <class Engine>
void BM_ConvolutionEngine(benchmark::State& state) {
    const auto length = static_cast<size_t>(state.range(0));
    const auto call = static_cast<size_t>(state.range(1));
    auto engine = std::make_unique<Engine>();
    if (!initEngine(*engine, impulse(length))) {
        state.SkipWithError("impulse refused");
        return;
    }
    const std::vector<float> in = noise(1 << 16, 3);
    std::vector<float> out(call);
    std::vector<double> times;
    times.reserve(1 << 20);
    size_t position = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        engine->process(in.data() + position, out.data(), call);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(out.data());
        if (times.size() < times.capacity())
            times.push_back(std::chrono::duration<double, std::nano>(end - begin).count());
        position = (position + call) % (in.size() - call);
    }
    std::sort(times.begin(), times.end());
    double sum = 0.0;
    for (double t : times)
        sum += t;
    if (!times.empty()) {
        state.counters["mean_ns"] = sum / static_cast<double>(times.size());
        state.counters["p99_ns"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
        state.counters["max_ns"] = times.back();
    }
    if constexpr (std::is_base_of_v<BackgroundTwoStageConvolver<DirectConvolver>, Engine> ||
                  std::is_base_of_v<BackgroundTwoStageConvolver<FftConvolver>, Engine>)
        state.counters["blocked_waits"] = static_cast<double>(engine->getBlockedWaitCount());
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(call) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void lengthsAndCalls(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{1024, 32768, 131072, 22050, 88200, 264600}, {64, 512}});
}

BENCHMARK_TEMPLATE(BM_ConvolutionEngine, DirectConvolver)->Apply(lengthsAndCalls);
BENCHMARK_TEMPLATE(BM_ConvolutionEngine, FftConvolver)->Apply(lengthsAndCalls);
BENCHMARK_TEMPLATE(BM_ConvolutionEngine, TwoStageConvolver<DirectConvolver>)->Apply(lengthsAndCalls);
BENCHMARK_TEMPLATE(BM_ConvolutionEngine, TwoStageConvolver<FftConvolver>)->Apply(lengthsAndCalls);
BENCHMARK_TEMPLATE(BM_ConvolutionEngine, BackgroundTwoStageConvolver<DirectConvolver>)->Apply(lengthsAndCalls);
BENCHMARK_TEMPLATE(BM_ConvolutionEngine, BackgroundTwoStageConvolver<FftConvolver>)->Apply(lengthsAndCalls);

} // namespace
} // namespace zorv::bench::convolution_engines

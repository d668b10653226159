// The pitch detection module's worst render call, the one that completes a block and analyses
// it, at latencies of 1024, 4096 and 16384 samples (44.1 kHz; blocks of 64 or 512 frames lead up
// to it): counter "ms_per_analysis".
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/model/DvkEffect.h"
#include "engine/modules/effects/PitchDetectionEffect.h"
#include "framework/core/IVoiceManager.h"

namespace {

void BM_PitchDetectionAnalysis(benchmark::State& state) {
    const auto latency = static_cast<int64_t>(state.range(0));
    const auto block = static_cast<int32_t>(state.range(1));
    Dvk::PitchDetectionEffect module(nullptr, "bench");
    module.getPitchSettings().latency = latency;
    std::unique_ptr<Halvern::IVoiceManager> manager = module.createVoiceManager();
    Halvern::IVoice* voice = manager->noteOn(60, 100, 0, 0);
    auto* dvkVoice = dynamic_cast<Dvk::DvkPlugin::DvkVoice*>(voice);
    if (dvkVoice == nullptr) {
        state.SkipWithError("no voice");
        return;
    }
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* io[2] = {left.data(), right.data()};
    int64_t t = 0;
    const int32_t callsPerAnalysis = static_cast<int32_t>(latency / block);
    for (auto _ : state) {
        // Fill all but the last call of a block untimed, then time the call that analyses.
        state.PauseTiming();
        for (int32_t call = 0; call < callsPerAnalysis; ++call) {
            for (int32_t i = 0; i < block; ++i, ++t)
                left[size_t(i)] = right[size_t(i)] = static_cast<float>(std::sin(0.0627 * double(t)));
            if (call + 1 == callsPerAnalysis)
                state.ResumeTiming();
            dvkVoice->render(io, io, 0, block);
        }
        benchmark::ClobberMemory();
    }
    state.counters["ms_per_analysis"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PitchDetectionAnalysis)
    ->ArgNames({"latency", "block"})
    ->ArgsProduct({{1024, 4096, 16384}, {64, 512}})
    ->Unit(benchmark::kMicrosecond);

} // namespace

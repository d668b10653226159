// The pitch detection module's worst render call, the one that completes a block and analyses
// it, at latencies of 1024, 4096 and 16384 samples (44.1 kHz; blocks of 64 or 512 frames lead up
// to it): counter "ms_per_analysis". The compressor's voice per block of 64 or 512 frames of a
// stereo signal moving across the threshold: counter "ns_per_frame".
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/model/DvkEffect.h"
#include "engine/modules/effects/CompressorEffect.h"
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

void BM_CompressorVoice(benchmark::State& state) {
    const auto block = static_cast<int32_t>(state.range(0));
    Dvk::CompressorEffect module(nullptr, "bench");
    module.setParameter(Dvk::CompressorBase::kKneeWidth, 0.4f);
    std::unique_ptr<Halvern::IVoiceManager> manager = module.createVoiceManager();
    auto* voice = dynamic_cast<Dvk::DvkPlugin::DvkVoice*>(manager->noteOn(60, 100, 0, 0));
    if (voice == nullptr) {
        state.SkipWithError("no voice");
        return;
    }
    // A 3 Hz swell between -40 and 0 dB, so the detector visits every branch of the curve.
    std::vector<float> source(44100);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<float>(std::pow(10.0, (-20.0 + 20.0 * std::sin(0.000427 * double(i))) / 20.0) *
                                       std::sin(0.0627 * double(i)));
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* io[2] = {left.data(), right.data()};
    size_t at = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t i = 0; i < block; ++i, at = (at + 1) % source.size())
            left[size_t(i)] = right[size_t(i)] = source[at];
        state.ResumeTiming();
        voice->render(io, io, 0, block);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * block * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompressorVoice)->ArgName("block")->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

} // namespace

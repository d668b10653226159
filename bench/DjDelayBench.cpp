// The DJ delay class on a stream of its own (44.1 kHz, 120 bpm): nanoseconds per stereo sample
// ("ns_per_sample"; the library prints an inverted rate with the suffix "s", read it as ns) in
// blocks of 64 and 512, engaged at depth 80 % with the filter on the low side, for the
// delay-line modes Echo (compressor in the loop), Spiral (filtered, clipped loop) and Helix
// (gliding fractional read, its time moved before every block). This measures the class
// directly; the module through the engine's wrapper, capture modes included, is measured in
// Q6DelaysBench.cpp.
#include <benchmark/benchmark.h>

#include <vector>

#include "dsp/effects/delays/DJDelay.h"
#include "dsp/effects/delays/DjDelayTables.h"

namespace zorv::bench::dj_delay {
namespace {

using Vantor::Q6Z::DJDelay;

void BM_DjDelayMode(benchmark::State& state) {
    const auto frames = static_cast<int>(state.range(0));
    const auto mode = static_cast<int>(state.range(1));
    Vantor::Q6Z::xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    stream.setTempo(120.0);
    DJDelay effect(nullptr, nullptr);
    effect.prepare(&stream);
    effect.setParameter(DJDelay::kMode,
                        static_cast<float>(mode) / static_cast<float>(Vantor::Q6Z::DjDelayTables::kModeCount - 1));
    std::vector<float> left(static_cast<size_t>(frames)), right(left.size());
    float* io[2] = {left.data(), right.data()};
    effect.process(io, io, frames, nullptr, 0);
    effect.setParameter(DJDelay::kDepth, 0.8f);
    effect.setParameter(DJDelay::kLowHigh, 0.3f);
    effect.setParameter(DJDelay::kOn, 1.0f);
    uint32_t seed = 1;
    int64_t pass = 0;
    for (auto _ : state) {
        for (int i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] = static_cast<float>(seed >> 9) * 1e-7f - 0.4f;
        }
        if (mode == DJDelay::kHelix)
            effect.setParameter(DJDelay::kParam2, (pass++ % 2 == 0) ? 0.6f : 0.7f);
        effect.process(io, io, frames, nullptr, 0);
        stream.songPosition += frames * stream.beatsPerSample;
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_DjDelayMode)
    ->ArgNames({"frames", "mode"})
    ->ArgsProduct({{64, 512}, {DJDelay::kEcho, DJDelay::kSpiral, DJDelay::kHelix}});

} // namespace
} // namespace zorv::bench::dj_delay

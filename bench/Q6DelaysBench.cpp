// Library delays through the engine's wrapper: nanoseconds per stereo sample ("ns_per_sample";
// the library prints an inverted rate with the suffix "s", read it as ns) in blocks of 64 and
// 512, each delay at its defaults (steady) and with its time moved before every block (always
// crossfading); and the time of one prepare at 44.1 and 96 kHz (a voice start prepares on the
// audio thread, zeroing the 4 s line of the stereo, dynamic and final delays and the 12 s line
// of the ping-pong delay); the filter-tap delay also with its loop pitch-shifted.
#include <benchmark/benchmark.h>

#include "bench/Q6WrapperBench.h"
#include "engine/modules/libraryeffects/Q6DelayModules.h"

namespace zorv::bench::q6_delays {
namespace {

constexpr int kFirstRow = 5; // the effect kind's own parameters come first

template <class T>
void BM_Q6DelaySteady(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<T> module(nullptr, "q6");
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    zorv::bench::renderWrapperPasses(state, module, frames, [](int64_t) {});
}

// The time row moves before every block, so a crossfade always runs (a change waits for the
// running crossfade, then starts the next one).
template <class T>
void BM_Q6DelayCrossfading(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<T> module(nullptr, "q6");
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    auto* voice = module.getCurrentVoiceManager()->getActiveVoice(0);
    auto& dvkVoice = *static_cast<Dvk::DvkPlugin::DvkVoice*>(voice);
    zorv::bench::renderWrapperPasses(state, module, frames, [&](int64_t pass) {
        dvkVoice.handleParameterChange(kFirstRow + T::kTime, pass % 2 == 0 ? 0.3f : 0.6f);
    });
}

// The filter-tap delay in its dearest mode: "Delay Mod" at "Pitch" (two interpolated reads a
// frame in the loop) with its eight taps filtered (the defaults: band-passes).
void BM_Q6FilterTapPitch(benchmark::State& state) {
    using Vantor::Q6Z::FilterTapDelay;
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<FilterTapDelay> module(nullptr, "q6");
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    auto* voice = module.getCurrentVoiceManager()->getActiveVoice(0);
    auto& dvkVoice = *static_cast<Dvk::DvkPlugin::DvkVoice*>(voice);
    dvkVoice.handleParameterChange(kFirstRow + FilterTapDelay::kModMode, 1.0f);
    dvkVoice.handleParameterChange(kFirstRow + FilterTapDelay::kModDepth, 0.9f);
    zorv::bench::renderWrapperPasses(state, module, frames, [](int64_t) {});
}

// One prepare of the library effect on its module's stream at the benchmark's rate (Hz).
template <class T>
void BM_Q6DelayPrepare(benchmark::State& state) {
    Dvk::DvkQ6Effect<T> module(nullptr, "q6");
    module.setSampleRate(static_cast<float>(state.range(0)));
    for (auto _ : state) {
        module.getLibraryEffect().prepare(&module.getStream());
        benchmark::ClobberMemory();
    }
}

using namespace Vantor::Q6Z;
BENCHMARK_TEMPLATE(BM_Q6DelaySteady, Delay)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DelaySteady, DynamicDelay)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DelaySteady, FinalDelay)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DelaySteady, PlenoxDelay)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DelayCrossfading, Delay)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DelayCrossfading, DynamicDelay)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DelayCrossfading, FinalDelay)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DelayCrossfading, PlenoxDelay)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DelayPrepare, Delay)->Arg(44100)->Arg(96000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Q6DelayPrepare, DynamicDelay)->Arg(44100)->Arg(96000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Q6DelayPrepare, FinalDelay)->Arg(44100)->Arg(96000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Q6DelayPrepare, PlenoxDelay)->Arg(44100)->Arg(96000)->Unit(benchmark::kMicrosecond);

// Delays II.
BENCHMARK_TEMPLATE(BM_Q6DelaySteady, TapeDelay)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DelayCrossfading, TapeDelay)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DelaySteady, MultiTapDelay)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DelayCrossfading, MultiTapDelay)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DelayPrepare, MultiTapDelay)->Arg(44100)->Arg(96000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Q6DelaySteady, DiffuserDelay)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DelaySteady, DiffusorDelayMKII)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DelayPrepare, DiffuserDelay)->Arg(44100)->Arg(96000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Q6DelayPrepare, DiffusorDelayMKII)->Arg(44100)->Arg(96000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Q6DelayPrepare, TapeDelay)->Arg(44100)->Arg(96000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Q6DelaySteady, FilterTapDelay)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DelayCrossfading, FilterTapDelay)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6FilterTapPitch)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DelayPrepare, FilterTapDelay)->Arg(44100)->Arg(96000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace zorv::bench::q6_delays

// Library delays through the engine's wrapper: nanoseconds per stereo sample ("ns_per_sample";
// the library prints an inverted rate with the suffix "s", read it as ns) in blocks of 64 and
// 512, each delay at its defaults (steady) and with its time moved before every block (always
// crossfading); and the time of one prepare at 44.1 and 96 kHz (a voice start prepares on the
// audio thread, zeroing the 4 s line of the stereo, dynamic and final delays and the 12 s line
// of the ping-pong delay); the filter-tap delay also with its loop pitch-shifted. The DJ delay runs
// engaged in six modes at depth 80 % with the filter on the low side; its capture modes are started
// again every four seconds of audio, so the passes keep replaying rather than idling once a fill
// has faded. And the stereo delay as the initial preset sets it, at Mix 0.5 and at Mix 0, as a share
// of one core.
#include <benchmark/benchmark.h>

#include <vector>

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

// The DJ delay in mode `range(1)` through the wrapper, "On" set again every four seconds (at
// 44.1 kHz) so a capture restarts at the next grid point; Helix's time moves before every block.
void BM_Q6DJDelayMode(benchmark::State& state) {
    using Vantor::Q6Z::DJDelay;
    const auto frames = static_cast<int32_t>(state.range(0));
    const auto mode = static_cast<int>(state.range(1));
    Dvk::DvkQ6Effect<DJDelay> module(nullptr, "q6");
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    auto& voice = *static_cast<Dvk::DvkPlugin::DvkVoice*>(module.getCurrentVoiceManager()->getActiveVoice(0));
    voice.handleParameterChange(kFirstRow + DJDelay::kMode, static_cast<float>(mode) / 16.0f);
    std::vector<float> left(static_cast<size_t>(frames)), right(left.size());
    float* io[2] = {left.data(), right.data()};
    module.processVoices(io, io, 0, frames); // the mode switch
    voice.handleParameterChange(kFirstRow + DJDelay::kDepth, 0.8f);
    voice.handleParameterChange(kFirstRow + DJDelay::kLowHigh, 0.3f);
    const int64_t restart = 4 * 44100 / frames;
    zorv::bench::renderWrapperPasses(state, module, frames, [&](int64_t pass) {
        if (pass % restart == 0) {
            voice.handleParameterChange(kFirstRow + DJDelay::kOn, 0.0f);
            voice.handleParameterChange(kFirstRow + DJDelay::kOn, 1.0f);
        }
        if (mode == DJDelay::kHelix)
            voice.handleParameterChange(kFirstRow + DJDelay::kParam2, pass % 2 == 0 ? 0.6f : 0.7f);
    });
}

// The stereo delay as the initial preset sets it (its values as the preset stores them: Cross,
// synced at the stream's tempo), at Mix `mix`, 44.1 kHz, 64-frame blocks: counter "corePercent"
// is the share of one core it takes to run in real time.
void renderInitialPresetDelay(benchmark::State& state, float mix) {
    using Vantor::Q6Z::Delay;
    constexpr int32_t frames = 64;
    constexpr double rate = 44100.0;
    float values[Delay::kNumParameters] = {1.0f, 1.0f, 0.3125f, 0.25f, 0.5f, 1.0f, 0.45f, 0.55f, 0.5f};
    values[Delay::kMix] = mix;
    Dvk::DvkQ6Effect<Delay> module(nullptr, "q6");
    module.setSampleRate(static_cast<float>(rate));
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    auto& voice = *static_cast<Dvk::DvkPlugin::DvkVoice*>(module.getCurrentVoiceManager()->getActiveVoice(0));
    for (int row = 0; row < Delay::kNumParameters; ++row)
        voice.handleParameterChange(kFirstRow + row, values[row]);
    zorv::bench::renderWrapperPasses(state, module, frames, [](int64_t) {});
    state.counters["corePercent"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames / rate / 100.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// At Mix 0.5, and at Mix 0 as the preset ships it (the echo runs on, unheard, so that a raised
// Mix brings in what was played).
void BM_Q6Delay_InitialPreset(benchmark::State& state) { renderInitialPresetDelay(state, 0.5f); }
void BM_Q6Delay_InitialPresetAtMix0(benchmark::State& state) { renderInitialPresetDelay(state, 0.0f); }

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
BENCHMARK(BM_Q6Delay_InitialPreset);
BENCHMARK(BM_Q6Delay_InitialPresetAtMix0);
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

// The DJ delay: three delay-line modes and three capture engines.
BENCHMARK(BM_Q6DJDelayMode)
    ->ArgNames({"frames", "mode"})
    ->ArgsProduct({{64, 512},
                   {Vantor::Q6Z::DJDelay::kEcho, Vantor::Q6Z::DJDelay::kSpiral, Vantor::Q6Z::DJDelay::kHelix,
                    Vantor::Q6Z::DJDelay::kFillOut, Vantor::Q6Z::DJDelay::kDuckDown, Vantor::Q6Z::DJDelay::kRoll}});
BENCHMARK_TEMPLATE(BM_Q6DelayPrepare, DJDelay)->Arg(44100)->Arg(96000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace zorv::bench::q6_delays

// The SH101 filter (N 1 / 2 / 4 x polynomial / exact, settled / gliding), the two small pair
// filters and the Garrow filters (their richest mode, with and without a cutoff change every
// block): one voice rendering blocks of 64 or 512 frames at 44.1 kHz. Counters: "ns_per_sample"
// (an inverted rate; read the printed seconds as ns) and "voicesPerCore" (seconds of one voice
// rendered per second of processing).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/GroupVoicesBench.h"
#include "dsp/core/kernels/VSimd.h"
#include "dsp/instruments/sh101/Sh101Filter.h"
#include "engine/modules/filters/DvkSh101FilterVoice.h"
#include "engine/modules/filters/TwoPoleFilters.h"
#include "engine/modules/filters/garrow/GarrowDiodeFilter.h"
#include "engine/modules/filters/garrow/GarrowKorg35Filter.h"
#include "engine/modules/filters/garrow/GarrowMoogFilter.h"
#include "engine/modules/filters/garrow/GarrowSvfFilter.h"
#include "engine/modules/filters/garrow/GarrowVa1Filter.h"

namespace zorv::bench::filter_families {
namespace {

constexpr double kRate = 44100.0;

// Renders `voice` a block per iteration; with `gliding` the cutoff jumps every block first.
template <class V>
void runVoice(benchmark::State& state, V& voice, int32_t cutoffIndex, bool gliding) {
    const auto block = static_cast<int32_t>(state.range(0));
    std::vector<float> inL(static_cast<size_t>(block)), inR(static_cast<size_t>(block));
    for (int32_t i = 0; i < block; ++i) {
        inL[static_cast<size_t>(i)] = 0.3f * std::sin(0.05f * static_cast<float>(i));
        inR[static_cast<size_t>(i)] = 0.3f * std::sin(0.07f * static_cast<float>(i));
    }
    std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {l.data(), r.data()};
    int64_t iteration = 0;
    for (auto _ : state) {
        if (gliding)
            voice.setParameterValue(cutoffIndex, (iteration++ & 1) ? 0.3f : 0.8f);
        voice.render(inputs, outputs, 0, block);
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * block;
    state.counters["ns_per_sample"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voicesPerCore"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

template <int N, bool B>
void BM_Sh101(benchmark::State& state) {
    using Dvk::Filter::DvkSh101Filter;
    DvkSh101Filter module(nullptr, "bench");
    DvkSh101Filter::Voice<Vantor::Q6Z::SH101::Sh101Filter<Halvern::Dsp::VSimd<float, 2>, N, B>> voice(&module);
    voice.start();
    runVoice(state, voice, DvkSh101Filter::kCutoff, state.range(1) != 0);
}
#define SH101_ARGS ArgNames({"block", "gliding"})->ArgsProduct({{64, 512}, {0, 1}})
BENCHMARK_TEMPLATE(BM_Sh101, 1, true)->SH101_ARGS;
BENCHMARK_TEMPLATE(BM_Sh101, 1, false)->SH101_ARGS;
BENCHMARK_TEMPLATE(BM_Sh101, 2, true)->SH101_ARGS;
BENCHMARK_TEMPLATE(BM_Sh101, 2, false)->SH101_ARGS;
BENCHMARK_TEMPLATE(BM_Sh101, 4, true)->SH101_ARGS;
BENCHMARK_TEMPLATE(BM_Sh101, 4, false)->SH101_ARGS;
#undef SH101_ARGS

template <class Module>
void BM_PairFilter(benchmark::State& state) {
    Module module(nullptr, "bench");
    Dvk::Filter::TwoPoleFamilyEffect::Voice<Module> voice(&module);
    voice.start();
    voice.setParameterValue(Dvk::Filter::TwoPoleFamilyEffect::kRadius, 0.5f);
    runVoice(state, voice, Dvk::Filter::TwoPoleFamilyEffect::kCutoff, false);
}
BENCHMARK_TEMPLATE(BM_PairFilter, Dvk::Filter::TwoPolesLowpassEffect)->ArgName("block")->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_PairFilter, Dvk::Filter::TwoZeroesHighpassEffect)->ArgName("block")->Arg(64)->Arg(512);

// The last mode of each Garrow filter is its richest (the analog-matched low-pass).
template <class Module>
void BM_Garrow(benchmark::State& state) {
    Module module(nullptr, "bench");
    module.start(); // changes glide over a control block (64 frames), as in an instrument
    typename Module::Voice voice(&module);
    voice.start();
    voice.setParameterValue(Module::kOutput, 1.0f);
    voice.setParameterValue(Dvk::DvkEffect::kDryWetParameter, 1.0f);
    runVoice(state, voice, Module::kCutoff, state.range(1) != 0);
}
#define GARROW_ARGS ArgNames({"block", "cutoffChanges"})->ArgsProduct({{64, 512}, {0, 1}})
BENCHMARK_TEMPLATE(BM_Garrow, Dvk::Filter::DvkGarrowDiodeFilter)->GARROW_ARGS;
BENCHMARK_TEMPLATE(BM_Garrow, Dvk::Filter::DvkGarrowKorg35Filter)->GARROW_ARGS;
BENCHMARK_TEMPLATE(BM_Garrow, Dvk::Filter::DvkGarrowMoogFilter)->GARROW_ARGS;
BENCHMARK_TEMPLATE(BM_Garrow, Dvk::Filter::DvkGarrowSVFFilter)->GARROW_ARGS;
BENCHMARK_TEMPLATE(BM_Garrow, Dvk::Filter::DvkGarrowVa1Filter)->GARROW_ARGS;
#undef GARROW_ARGS

// `count` notes' SVF filters ("SEM" on, the tanh saturators) in 64-frame blocks with two equal
// channels each, handed to renderGroup as the layer's voice manager does: ns per stereo sample of
// one note. Settled, or every note's cutoff moved at every block (gliding over the next one).
void BM_GarrowSvfGroup(benchmark::State& state) {
    using Module = Dvk::Filter::DvkGarrowSVFFilter;
    const auto count = static_cast<int32_t>(state.range(0));
    const bool gliding = state.range(1) != 0;
    Module module(nullptr, "bench");
    module.start();
    GroupVoices<Module::Voice> group(module, count, 0.8f, [](Module::Voice& voice, int32_t /*k*/) {
        voice.setParameterValue(Dvk::DvkEffect::kDryWetParameter, 1.0f);
        voice.setParameterValue(Module::kSem, 1.0f);
        voice.setParameterValue(Module::kRez, 0.4f);
    });
    group.run(state, [gliding](Module::Voice& voice, int64_t iteration) {
        if (gliding || iteration == 0)
            voice.setParameterValue(Module::kCutoff, (iteration & 1) ? 0.6f : 0.8f);
    });
}
BENCHMARK(BM_GarrowSvfGroup)->ArgNames({"notes", "gliding"})->ArgsProduct({{1, 4, 8}, {0, 1}});

} // namespace
} // namespace zorv::bench::filter_families

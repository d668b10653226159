// Filter modules: nanoseconds per stereo sample of one voice (the counter "ns_per_sample"; the
// library prints an inverted rate with the suffix "s", read it as ns), in blocks of 512, and the
// cost of one response computation for the display.
// - Butterworth 24 dB: exact / polynomial sine (coefficients refreshed once per block, as when
//   Cutoff is modulated);
// - RC multimode: settled / gliding cutoff;
// - OTA: N 1 / 2 / 4 x polynomial / exact, settled / gliding cutoff; several notes rendered together.
// Every voice renders through its base class, as the engine calls it (an instruction count under
// callgrind can then be taken per block with --toggle-collect on the voice's render or renderGroup).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/GroupVoicesBench.h"
#include "dsp/core/kernels/DualSvfWithFeedback.h"
#include "engine/modules/filters/ButterFilterVoice.h"
#include "engine/modules/filters/DvkOtaFilterVoice.h"
#include "engine/modules/filters/FilterResponseProvider.h"
#include "engine/modules/filters/OneZeroLowpassVoice.h"

namespace zorv::bench::filter {
namespace {

constexpr int kBlock = 512;

struct Buffers {
    std::vector<float> left, right;
    Buffers() : left(kBlock), right(kBlock) {
        for (int i = 0; i < kBlock; ++i) {
            left[static_cast<size_t>(i)] = 0.3f * std::sin(0.05f * static_cast<float>(i));
            right[static_cast<size_t>(i)] = 0.3f * std::sin(0.07f * static_cast<float>(i));
        }
    }
};

// Runs `voice` on a block per iteration; `change` (when set) moves a parameter first.
template <class V, class Change>
void runVoice(benchmark::State& state, V& voice, Change change) {
    Buffers in;
    std::vector<float> l(kBlock), r(kBlock);
    float* inputs[2] = {in.left.data(), in.right.data()};
    float* outputs[2] = {l.data(), r.data()};
    Dvk::DvkPlugin::DvkVoice* base = &voice;
    benchmark::DoNotOptimize(base);
    int64_t iteration = 0;
    for (auto _ : state) {
        change(voice, iteration++);
        base->render(inputs, outputs, 0, kBlock);
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Butter24(benchmark::State& state) {
    using Dvk::Filter::DvkButterFilter::Engine;
    Dvk::Filter::DvkButterFilter::ButterFilter24 module(nullptr, "bench");
    module.getButterSettings().approximateCutoff = state.range(0) != 0;
    Engine::Voice<Halvern::Dsp::ButterFilter<float, float, 2>> voice(&module);
    voice.start();
    runVoice(state, voice, [](auto& v, int64_t i) { v.setParameterValue(Engine::kCutoff, (i & 1) ? 0.5f : 0.51f); });
}
BENCHMARK(BM_Butter24)->ArgName("approx")->Arg(0)->Arg(1);

void BM_RcMultimode(benchmark::State& state) {
    using Dvk::Filter::OneZeroLowpassEffect;
    OneZeroLowpassEffect module(nullptr, "bench");
    const bool gliding = state.range(0) != 0;
    module.getRcSettings().cutoffSmoothingTimeMs = gliding ? 100.0f : 0.0f;
    OneZeroLowpassEffect::Voice voice(&module);
    voice.start();
    runVoice(state, voice, [gliding](auto& v, int64_t i) {
        if (gliding)
            v.setParameterValue(OneZeroLowpassEffect::kCutoff, (i & 1) ? 0.3f : 0.8f);
    });
}
BENCHMARK(BM_RcMultimode)->ArgName("gliding")->Arg(0)->Arg(1);

template <int N, bool approx>
void BM_Ota(benchmark::State& state) {
    using Dvk::Filter::DvkOtaFilter;
    DvkOtaFilter module(nullptr, "bench");
    const bool gliding = state.range(0) != 0;
    DvkOtaFilter::Voice<Halvern::Dsp::DualSvfWithFeedback<float, N, approx>> voice(&module);
    voice.start();
    runVoice(state, voice, [gliding](auto& v, int64_t i) {
        if (gliding)
            v.setParameterValue(DvkOtaFilter::kCutoff, (i & 1) ? 0.3f : 0.8f);
    });
}
BENCHMARK_TEMPLATE(BM_Ota, 1, true)->ArgName("gliding")->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Ota, 1, false)->ArgName("gliding")->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Ota, 2, true)->ArgName("gliding")->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Ota, 2, false)->ArgName("gliding")->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Ota, 4, true)->ArgName("gliding")->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Ota, 4, false)->ArgName("gliding")->Arg(0)->Arg(1);

// `count` notes' OTA filters in 64-frame blocks with two equal channels each, handed to
// renderGroup as the layer's voice manager does (at most kMaxGroup at a time): ns per stereo
// sample of one note ("ns_per_sample", read as above). Settled, or every note's cutoff gliding
// (moved at every block); the feedback of a 44.1 kHz host, or the lagging one of a 48 kHz host.
// N 2 with the polynomial sine is the factory presets' kind (the default settings); N 1 and 4
// show how the cost grows with the sub-steps.
template <int N, bool approx>
void BM_OtaGroup(benchmark::State& state) {
    using Dvk::Filter::DvkOtaFilter;
    using Voice = DvkOtaFilter::Voice<Halvern::Dsp::DualSvfWithFeedback<float, N, approx>>;
    const auto count = static_cast<int32_t>(state.range(0));
    const bool gliding = state.range(1) != 0;
    const auto rate = static_cast<float>(state.range(2));
    DvkOtaFilter module(nullptr, "bench");
    GroupVoices<Voice> group(module, count, 0.3f, [rate](Voice& voice, int32_t k) {
        voice.setParameterValue(DvkOtaFilter::kCutoff, 0.4f + 0.02f * static_cast<float>(k));
        voice.updateVoice();
        // The module has no host here (44.1 kHz): the filter takes the other rate's feedback lag.
        voice.filter.setRateCompensation(rate);
    });
    group.run(state, [gliding](Voice& voice, int64_t iteration) {
        if (gliding)
            voice.setParameterValue(DvkOtaFilter::kCutoff, (iteration & 1) ? 0.3f : 0.8f);
    });
}
BENCHMARK_TEMPLATE(BM_OtaGroup, 2, true)
    ->ArgNames({"notes", "gliding", "rate"})
    ->ArgsProduct({{2, 4, 8, 10, 16}, {0, 1}, {44100, 48000}});
BENCHMARK_TEMPLATE(BM_OtaGroup, 1, true)->ArgNames({"notes", "gliding", "rate"})->ArgsProduct({{2, 8, 10, 16}, {0, 1}, {44100}});
BENCHMARK_TEMPLATE(BM_OtaGroup, 4, false)->ArgNames({"notes", "gliding", "rate"})->ArgsProduct({{8}, {0, 1}, {44100}});

// One recomputation of the display's 256 values (impulse response, window, FFT, resampling).
void BM_ResponseComputation(benchmark::State& state) {
    Dvk::Filter::DvkOtaFilter module(nullptr, "bench");
    Dvk::Filter::FilterResponseProvider provider(module);
    for (auto _ : state) {
        provider.update();
        benchmark::DoNotOptimize(provider.getValues().data());
    }
}
BENCHMARK(BM_ResponseComputation);

} // namespace
} // namespace zorv::bench::filter

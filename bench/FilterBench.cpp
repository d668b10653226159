// Filter modules: nanoseconds per stereo sample of one voice (the counter "ns_per_sample"; the
// library prints an inverted rate with the suffix "s", read it as ns), in blocks of 512, and the
// cost of one response computation for the display.
// - Butterworth 24 dB: exact / polynomial sine (coefficients refreshed once per block, as when
//   Cutoff is modulated);
// - RC multimode: settled / gliding cutoff;
// - OTA: N 1 / 2 / 4 x polynomial / exact, settled / gliding cutoff.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dsp/core/DualSvfWithFeedback.h"
#include "engine/modules/filters/ButterFilterVoice.h"
#include "engine/modules/filters/DvkOtaFilterVoice.h"
#include "engine/modules/filters/FilterResponseProvider.h"
#include "engine/modules/filters/OneZeroLowpassVoice.h"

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
    int64_t iteration = 0;
    for (auto _ : state) {
        change(voice, iteration++);
        voice.render(inputs, outputs, 0, kBlock);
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

// The twelve-mode filter's shared voice in each of its 18 types: nanoseconds per stereo sample
// ("ns_per_sample"; the library prints an inverted rate with the suffix "s", read it as ns) and
// the voices one core keeps in real time at 44.1 kHz ("voices_44k"), in blocks of 64 and 512.
// Arguments: frames, oversample (1 = 2x, 2 = 4x), approximation, model, swept. Static: every
// smoothed value settled (the loop that runs the filter alone). Swept: the cutoff gets a new
// target every block, so the coefficients follow it every sample.
#include <benchmark/benchmark.h>

#include <picojson.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/modules/filters/XPanderFilterEffect.h"

namespace zorv::bench::xpander_filter {
namespace {

void BM_XPanderFilterVoice(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::Filter::XPanderFilterEffect module(nullptr, "filter");
    module.start();
    auto& settings = module.getXPanderSettings();
    settings.oversample = state.range(1);
    settings.cutoffApproximationMode = state.range(2);
    settings.distortionModel = state.range(3);
    const bool swept = state.range(4) != 0;
    module.setParameter(3, 1.0f);
    module.setParameter(Dvk::Filter::XPanderFilterEffect::kCutoff, 0.6f);
    module.setParameter(Dvk::Filter::XPanderFilterEffect::kRez, 0.6f);
    module.setParameter(Dvk::Filter::XPanderFilterEffect::kModeA, 3.0f / 11);
    module.setProcessingLevelRaw(1);
    module.rebuildVoices(false, false);
    module.noteOn(0, 60, 100);
    std::vector<float> inL(static_cast<size_t>(frames)), inR(inL.size()), outL(inL.size()), outR(inL.size());
    for (size_t i = 0; i < inL.size(); ++i) {
        inL[i] = 0.7f * std::sin(0.05f * static_cast<float>(i));
        inR[i] = 0.7f * std::sin(0.07f * static_cast<float>(i));
    }
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    int64_t block = 0;
    for (auto _ : state) {
        if (swept)
            module.setParameter(Dvk::Filter::XPanderFilterEffect::kCutoff, (++block & 1) != 0 ? 0.55f : 0.65f);
        module.processVoices(inputs, outputs, 0, frames);
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(state.iterations()) * frames;
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices_44k"] = benchmark::Counter(samples / 44100.0, benchmark::Counter::kIsRate);
    module.stop();
}
BENCHMARK(BM_XPanderFilterVoice)->ArgsProduct({{64, 512}, {1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1}});

} // namespace
} // namespace zorv::bench::xpander_filter

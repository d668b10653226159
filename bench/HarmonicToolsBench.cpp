// Speed of the engine's own FFT at the sizes in use (wavetable tables of 16 to 2048 samples and
// the filter display's 4096), and of the cycle analysis and table synthesis built on it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/core/kernels/Fft.h"
#include "engine/modules/oscillators/HarmonicTools.h"

namespace {

std::vector<float> noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

void runTransform(benchmark::State& state, bool inverse) {
    const auto n = static_cast<uint32_t>(state.range(0));
    const Halvern::Dsp::Fft setup = Halvern::Dsp::Fft::forSize(n);
    const auto re = noise(n, 1), im = noise(n, 2);
    std::vector<float> outRe(n), outIm(n);
    for (auto _ : state) {
        Halvern::Dsp::Fft::transform(setup, re.data(), inverse ? im.data() : nullptr, outRe.data(),
                                 outIm.data(), inverse);
        benchmark::DoNotOptimize(outRe.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_FftForward(benchmark::State& state) { runTransform(state, false); }
void BM_FftInverse(benchmark::State& state) { runTransform(state, true); }

BENCHMARK(BM_FftForward)->RangeMultiplier(2)->Range(16, 4096);
BENCHMARK(BM_FftInverse)->RangeMultiplier(2)->Range(16, 4096);

// One cycle of 2048 samples analysed into 128 bins (one wavetable frame).
void BM_AnalyseCycle(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    const auto cycle = noise(n, 3);
    std::vector<float> levels(128), phases(128);
    for (auto _ : state) {
        Dvk::Osc::SpectralTools::analyseCycle(cycle.data(), n, levels.data(), phases.data(), 128);
        benchmark::DoNotOptimize(levels.data());
    }
}
BENCHMARK(BM_AnalyseCycle)->Arg(2048);

// One band-limited table synthesized from 128 bins.
void BM_SynthesizeCycle(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    std::vector<float> levels(128), phases(128), table(n);
    for (size_t k = 0; k < levels.size(); ++k) {
        levels[k] = k == 0 ? 0.0f : 1.0f / float(k);
        phases[k] = 0.5f;
    }
    for (auto _ : state) {
        Dvk::Osc::SpectralTools::synthesizeCycle(table.data(), n, levels.data(), phases.data(),
                                                 128);
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_SynthesizeCycle)->Arg(256)->Arg(2048);

} // namespace

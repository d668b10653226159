// Library EQ, tone and distortion effects through the engine's wrapper: nanoseconds per stereo
// sample ("ns_per_sample"; the library prints an inverted rate with the suffix "s", read it as
// ns) of each effect on a sine, in blocks of 64 and 512: each at its defaults, the diode clipper
// with and without oversampling, the vintage filter with its envelope and LFO moving the cutoff.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "bench/Q6WrapperBench.h"
#include "engine/modules/libraryeffects/Q6EqToneModules.h"

namespace zorv::bench::q6_tone_drive {
namespace {

using namespace Vantor::Q6Z;

// Library rows set away from their defaults before the voice starts: {row, value}.
using Settings = std::vector<std::pair<int, float>>;

template <class T>
void runToneDrive(benchmark::State& state, const Settings& settings) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<T> module(nullptr, "q6");
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    for (const auto& [row, value] : settings)
        module.getLibraryEffect().setParameter(row, value);
    zorv::bench::renderWrapperPasses(state, module, frames, [](int64_t) {});
}

template <class T>
void BM_Q6ToneDrive(benchmark::State& state) {
    runToneDrive<T>(state, {});
}

void BM_Q6ToneDrive_DiodeClipNoOversampling(benchmark::State& state) {
    runToneDrive<DiodeClip>(state, {{DiodeClip::kOversampling, 0.0f}});
}

void BM_Q6ToneDrive_VintageFilterModulated(benchmark::State& state) {
    runToneDrive<VintageFilter>(state, {{VintageFilter::kEnvDepth, 0.9f},
                                     {VintageFilter::kLfoDepth, 0.7f},
                                     {VintageFilter::kLfoRate, 0.8f},
                                     {VintageFilter::kResonance, 0.8f}});
}

BENCHMARK_TEMPLATE(BM_Q6ToneDrive, DiodeClip)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6ToneDrive_DiodeClipNoOversampling)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6ToneDrive, Transient)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6ToneDrive, TubeDrive)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6ToneDrive, VintageFilter)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6ToneDrive_VintageFilterModulated)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6ToneDrive, Enhancer)->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::q6_tone_drive

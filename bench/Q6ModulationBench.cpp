// Library flangers, phasers, tremolo, rotary speaker and frequency shifter through the engine's
// wrapper: nanoseconds per stereo sample ("ns_per_sample"; the library prints an inverted rate
// with the suffix "s", read it as ns) in blocks of 64 and 512, each at its defaults.
#include <benchmark/benchmark.h>

#include "bench/Q6WrapperBench.h"
#include "engine/modules/libraryeffects/Q6ModulationModules.h"

namespace zorv::bench::q6_modulation {
namespace {

constexpr int kFirstRow = 5; // the effect kind's own parameters come first

template <class T>
void BM_Q6Modulation(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<T> module(nullptr, "q6");
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    zorv::bench::renderWrapperPasses(state, module, frames, [](int64_t) {});
}

// The phaser with its longest cascade (8 poles).
void BM_Q6PhaserEightPoles(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<Vantor::Q6Z::Phaser> module(nullptr, "q6");
    module.setParameter(kFirstRow + Vantor::Q6Z::Phaser::kPoles, 1.0f);
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    zorv::bench::renderWrapperPasses(state, module, frames, [](int64_t) {});
}

using namespace Vantor::Q6Z;
BENCHMARK_TEMPLATE(BM_Q6Modulation, Flanger)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6PhaserEightPoles)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Modulation, VintageTremolo)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Modulation, VintageFlanger)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Modulation, VintagePhaser)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Modulation, FrequencyShifter)->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::q6_modulation

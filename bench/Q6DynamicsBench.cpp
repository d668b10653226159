// Library dynamics effects through the engine's wrapper: nanoseconds per stereo sample
// ("ns_per_sample"; the library prints an inverted rate with the suffix "s", read it as ns) of
// each effect at its defaults on a sine, in blocks of 64 and 512.
#include <benchmark/benchmark.h>


#include "bench/Q6WrapperBench.h"
#include "engine/modules/libraryeffects/Q6DynamicsModules.h"

namespace zorv::bench::q6_dynamics {
namespace {

template <class T>
void BM_Q6Dynamics(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<T> module(nullptr, "q6");
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    zorv::bench::renderWrapperPasses(state, module, frames, [](int64_t) {});
}

using namespace Vantor::Q6Z;
BENCHMARK_TEMPLATE(BM_Q6Dynamics, Compressor)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Dynamics, DeEsser)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Dynamics, Dyn3Compressor)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Dynamics, Expander)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Dynamics, Gate)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Dynamics, Maximizer)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Dynamics, NoiseGate)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Dynamics, Pumper)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Dynamics, SafetyLimiter)->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::q6_dynamics

// Library dynamics effects through the engine's wrapper: nanoseconds per stereo sample
// ("ns_per_sample"; the library prints an inverted rate with the suffix "s", read it as ns) of
// each effect at its defaults on a sine, in blocks of 64 and 512.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/modules/effects/Q6DynamicsModules.h"

namespace {

template <class T>
void BM_Q6Dynamics(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<T> module(nullptr, "q6");
    module.start();
    module.setProcessingLevelRaw(1);
    module.rebuildVoices(false, false);
    module.noteOn(0, 60, 100);
    if (module.getCurrentVoiceManager() == nullptr || module.getCurrentVoiceManager()->getActiveVoice(0) == nullptr) {
        state.SkipWithError("the wrapper's voice did not start");
        return;
    }
    // A fixed input block (a sine) rendered into separate outputs, so every pass sees the same
    // signal.
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    std::vector<float> outLeft(left.size()), outRight(left.size());
    for (int32_t i = 0; i < frames; ++i)
        left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] = 0.8f * std::sin(0.05f * static_cast<float>(i));
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    for (auto _ : state) {
        module.processVoices(in, out, 0, frames);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    module.stop();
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

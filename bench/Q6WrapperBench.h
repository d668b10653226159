#pragma once
// What the benchmarks of the library effect wrapper (DvkQ6Effect) share: its one voice started,
// the input block of a sine, and the "ns_per_sample" report (the library prints an inverted
// rate with the suffix "s", read it as ns).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace zorv::bench {

// Starts the wrapper at the voice level with a note held; false (the benchmark skipped with an
// error) when its voice did not start.
template <class Module>
bool startWrapperVoice(benchmark::State& state, Module& module) {
    module.start();
    module.setProcessingLevelRaw(1);
    module.rebuildVoices(false, false);
    module.noteOn(0, 60, 100);
    if (module.getCurrentVoiceManager() == nullptr || module.getCurrentVoiceManager()->getActiveVoice(0) == nullptr) {
        state.SkipWithError("the wrapper's voice did not start");
        return false;
    }
    return true;
}

// `frames` samples of amplitude x sin(0.05 i).
inline std::vector<float> sineBlock(int32_t frames, float amplitude) {
    std::vector<float> block(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        block[static_cast<size_t>(i)] = amplitude * std::sin(0.05f * static_cast<float>(i));
    return block;
}

// "ns_per_sample": processor time per stereo sample, `frames` per iteration.
inline void reportNsPerSample(benchmark::State& state, int32_t frames) {
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace zorv::bench

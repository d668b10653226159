#pragma once
// What the benchmarks of the library effect wrapper (DvkQ6Effect) share: its one voice started,
// the input block of a sine, the timed passes, and the "ns_per_sample" report (the library prints an inverted
// rate with the suffix "s", read it as ns).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/BenchStereoBlocks.h"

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

// The timed passes of a started wrapper: a fixed input block (a sine) rendered into separate
// outputs, `frames` per pass, so every pass sees the same signal; beforePass(pass) runs first in
// each (pass counts from 0). Reports "ns_per_sample" and stops the module.
template <class Module, class BeforePass>
void renderWrapperPasses(benchmark::State& state, Module& module, int32_t frames, BeforePass beforePass) {
    std::vector<float> left = sineBlock(frames, 0.8f), right = left;
    std::vector<float> outLeft(left.size()), outRight(left.size());
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    int64_t pass = 0;
    for (auto _ : state) {
        beforePass(pass++);
        module.processVoices(in, out, 0, frames);
        benchmark::ClobberMemory();
    }
    reportNsPerSample(state, frames);
    module.stop();
}

} // namespace zorv::bench

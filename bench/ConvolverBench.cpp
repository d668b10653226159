// The convolver module on its default engine (two stages, heads of 128 and tails of 8192, the
// far tail on worker threads): its shared voice in blocks of 64 and 512 frames at 44.1 kHz with
// the factory room (0.4 s) and hall (2.5 s) impulses and a 6 s stereo noise impulse.
// "ns_per_sample" as in the other benchmarks (read the rate as ns per stereo frame), "max_ns"
// the worst block (waits for the workers included). BM_ConvolverLoad6s: processing a 6 s
// stereo impulse and building the engines of one voice from it (file reading aside).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "engine/modules/effects/convolution/ConvolverEffect.h"
#include "framework/core/VoiceManager.h"
#include "tools/fxgen/ImpulseFormulas.h"

namespace zorv::bench::convolver {
namespace {

using Dvk::Conv::ConvolverEffect;
using Dvk::Conv::ImpulseRecipe;
using Dvk::Conv::ImpulseSettings;

// Interleaved stereo frames of the impulse: 0 the room, 1 the hall, 2 six seconds of decaying
// noise.
std::vector<float> impulseFrames(int64_t which) {
    if (which < 2)
        return Dvk::FxGen::renderImpulse(*Dvk::FxGen::findImpulse(which == 0 ? "room" : "hall"));
    std::vector<float> frames(6 * 44100 * 2);
    uint32_t seed = 11;
    for (size_t i = 0; i < frames.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float t = static_cast<float>(i / 2) / 44100.0f;
        frames[i] = (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * std::exp(-1.2f * t);
    }
    return frames;
}

std::unique_ptr<ImpulseSettings> processed(const std::vector<float>& frames) {
    std::vector<float> left(frames.size() / 2), right(frames.size() / 2);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = frames[2 * i];
        right[i] = frames[2 * i + 1];
    }
    auto impulse = std::make_unique<ImpulseSettings>();
    ImpulseRecipe recipe;
    recipe.processingRate = 44100.0f;
    impulse->process("impulses/bench.dvks", left.data(), right.data(), left.size(), 44100.0f, recipe);
    return impulse;
}

void BM_ConvolverRender(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(1));
    ConvolverEffect module(nullptr, "convolver");
    module.start();
    module.setProcessingLevelRaw(1);
    module.rebuildVoices(false, false);
    module.publishImpulse(1, processed(impulseFrames(state.range(0))));
    module.noteOn(0, 60, 100);
    const StereoSineBlock input(frames);
    std::vector<float> outL(input.left.size()), outR(input.right.size());
    double worst = 0.0;
    for (auto _ : state) {
        std::copy(input.left.begin(), input.left.end(), outL.begin());
        std::copy(input.right.begin(), input.right.end(), outR.begin());
        float* io[2] = {outL.data(), outR.data()};
        const auto begin = std::chrono::steady_clock::now();
        module.processVoices(io, io, 0, frames);
        const auto end = std::chrono::steady_clock::now();
        benchmark::ClobberMemory();
        worst = std::max(worst, std::chrono::duration<double, std::nano>(end - begin).count());
    }
    reportNsPerSample(state, frames);
    state.counters["max_ns"] = worst;
    module.stop();
}
BENCHMARK(BM_ConvolverRender)->ArgsProduct({{0, 1, 2}, {64, 512}})->ArgNames({"impulse", "block"});

void BM_ConvolverLoad6s(benchmark::State& state) {
    const std::vector<float> frames = impulseFrames(2);
    ConvolverEffect module(nullptr, "convolver");
    module.start();
    module.setProcessingLevelRaw(1);
    module.rebuildVoices(false, false);
    for (auto _ : state)
        module.publishImpulse(1, processed(frames));
    state.SetLabel("processing + one voice's engines");
    module.stop();
}
BENCHMARK(BM_ConvolverLoad6s)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace zorv::bench::convolver

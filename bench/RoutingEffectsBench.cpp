// Routing effects: nanoseconds per stereo sample ("ns_per_sample"; the library prints an
// inverted rate with the suffix "s", read it as ns) in blocks of 64 and 512 (settled values: the
// cost does not depend on the sample rate):
// - a gain alone (settled);
// - a chain of four gains in each routing (0 Parallel, 1 Feedback (//), 2 Feedback (==),
//   3 Serial; the feedback routings with two of them, as they need exactly two);
// - the mid/side processor with empty chains.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/EffectChain.h"
#include "engine/modules/effects/GainEffect.h"
#include "engine/modules/effects/GainEffectVoice.h"
#include "engine/modules/effects/MidSideProcessorEffect.h"
#include "framework/core/VoiceManager.h"

namespace zorv::bench::routing_effects {
namespace {

struct Buffers {
    std::vector<float> left, right;
    explicit Buffers(int32_t frames) : left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames)) {
        for (int32_t i = 0; i < frames; ++i) {
            left[static_cast<size_t>(i)] = 0.3f * std::sin(0.05f * static_cast<float>(i));
            right[static_cast<size_t>(i)] = 0.3f * std::sin(0.07f * static_cast<float>(i));
        }
    }
};

void setCounter(benchmark::State& state, int32_t frames) {
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Renders the module's voices in place, block by block.
void run(benchmark::State& state, Dvk::DvkPlugin& module, int32_t frames) {
    Buffers io(frames);
    float* pair[2] = {io.left.data(), io.right.data()};
    for (auto _ : state) {
        module.processVoices(pair, pair, 0, frames);
        benchmark::ClobberMemory();
    }
    setCounter(state, frames);
}

Dvk::DvkEffect* createGain(std::string_view, Dvk::InstrumentServices* instrument, const std::string& uid) {
    auto* gain = new Dvk::GainEffect(instrument, uid);
    gain->setParameter(Dvk::GainEffect::kGain, 0.45f);
    return gain;
}

void BM_GainAlone(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::GainEffect gain(nullptr, "gain");
    gain.start();
    gain.setParameter(Dvk::GainEffect::kGain, 0.45f);
    gain.setProcessingLevelRaw(1);
    gain.rebuildVoices(false, false);
    gain.noteOn(0, 60, 100);
    run(state, gain, frames);
}
BENCHMARK(BM_GainAlone)->Arg(64)->Arg(512);

void BM_GainChain(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    const auto mode = static_cast<int32_t>(state.range(1));
    Dvk::ParallelEffectChain chain(nullptr, "chain");
    chain.setEffectCreator(&createGain);
    chain.start();
    chain.setBlockSize(frames);
    const int children = mode == 1 || mode == 2 ? 2 : 4;
    for (int i = 0; i < children; ++i)
        chain.createEffect("@Gain", "gain" + std::to_string(i));
    chain.setParameter(Dvk::ParallelEffectChain::kMode, static_cast<float>(mode) / 3.0f);
    chain.setProcessingLevelRaw(1);
    chain.rebuildVoices(false, true);
    chain.noteOn(0, 60, 100);
    run(state, chain, frames);
}
BENCHMARK(BM_GainChain)->ArgsProduct({{64, 512}, {0, 1, 2, 3}});

void BM_MidSideEmpty(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::MidSideProcessorEffect ms(nullptr, "ms");
    ms.start();
    ms.setBlockSize(frames);
    ms.setProcessingLevelRaw(1);
    ms.rebuildVoices(false, true);
    ms.noteOn(0, 60, 100);
    run(state, ms, frames);
}
BENCHMARK(BM_MidSideEmpty)->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::routing_effects

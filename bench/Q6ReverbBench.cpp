// Library reverbs: nanoseconds per stereo sample ("ns_per_sample"; the library prints an inverted
// rate with the suffix "s", read it as ns) in blocks of 64 and 512. The stereo reverb and its
// preset face through the engine's wrapper, at their defaults and with a size change every block
// (a fade cycle always running); the animated reverb tank alone with its modulation moving every
// stage.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "bench/Q6WrapperBench.h"
#include "dsp/effects/reverbs/AnimatedReverbTank.h"
#include "engine/modules/libraryeffects/Q6ReverbModules.h"

namespace zorv::bench::q6_reverb {
namespace {

using namespace Vantor::Q6Z;

// ---- stereo reverb and its preset face --------------------------------------------------------

template <class T>
void BM_Q6StereoReverb(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<T> module(nullptr, "q6");
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    zorv::bench::renderWrapperPasses(state, module, frames, [](int64_t) {});
}

void BM_Q6StereoReverb_SizeChange(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<StereoReverb> module(nullptr, "q6");
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    StereoReverb& reverb = module.getLibraryEffect();
    zorv::bench::renderWrapperPasses(state, module, frames, [&reverb](int64_t pass) {
        reverb.setParameter(StereoReverb::kRoomSize, (pass & 1) != 0 ? 0.4f : 0.6f);
    });
}

void BM_Q6StereoReverbSimplified_SizeChange(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<StereoReverbSimplified> module(nullptr, "q6");
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    StereoReverbSimplified& effect = module.getLibraryEffect();
    // Hall and Room in turn: a preset with another room size every block.
    zorv::bench::renderWrapperPasses(state, module, frames, [&effect](int64_t pass) {
        effect.setParameter(StereoReverbSimplified::kMode, (pass & 1) != 0 ? 0.0f : 2.0f / 3.0f);
    });
}

BENCHMARK_TEMPLATE(BM_Q6StereoReverb, StereoReverb)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6StereoReverb_SizeChange)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6StereoReverb, StereoReverbSimplified)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6StereoReverbSimplified_SizeChange)->Arg(64)->Arg(512);

// ---- animated reverb tank ---------------------------------------------------------------------

void BM_AnimatedReverbTank_Modulated(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    AnimatedReverbTank tank;
    tank.setSampleRate(44100.0f);
    tank.setModulationStages(8);
    tank.setModulation(1.5f, 0.5f);
    tank.clear();
    const std::vector<float> input = zorv::bench::sineBlock(frames, 0.5f);
    std::vector<float> left(input), right(input);
    for (auto _ : state) {
        left = input;
        right = input;
        tank.process(left.data(), right.data(), frames);
        benchmark::ClobberMemory();
    }
    zorv::bench::reportNsPerSample(state, frames);
}

BENCHMARK(BM_AnimatedReverbTank_Modulated)->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::q6_reverb

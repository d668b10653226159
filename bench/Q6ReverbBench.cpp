// Library reverbs: nanoseconds per stereo sample ("ns_per_sample"; the library prints an inverted
// rate with the suffix "s", read it as ns) in blocks of 64 and 512. The stereo reverb and its
// preset face through the engine's wrapper, at their defaults and with a size change every block
// (a fade cycle always running); the animated reverb tank alone with its modulation moving every
// stage. The plate, modulated plate, economy, non-linear and spring reverbs through the wrapper:
// each at its defaults on a sine, the octave plate and the modulated plate in "Infinite" with
// feedback (the pitch section inside the tank), and the spring at 96 kHz (factor-6 decimation,
// the 266-tap kernel).
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "bench/Q6WrapperBench.h"
#include "dsp/effects/multi/AnimatedReverbTank.h"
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

// The stereo reverb as the initial preset sets it (its values as the preset stores them), at Mix
// 0.5, 44.1 kHz, 64-frame blocks: counter "corePercent" is the share of one core it takes to run
// in real time.
void BM_Q6StereoReverb_InitialPreset(benchmark::State& state) {
    constexpr int32_t frames = 64;
    constexpr double rate = 44100.0;
    constexpr float values[StereoReverb::kNumParameters] = {0.7f, 0.2f,  0.5f, 0.6f,      0.35f, 0.4f,
                                                            0.5f, 0.6f,  0.5f, 0.5f,      0.266667f, 1.0f,
                                                            0.0f, 1.0f,  0.0f, 0.5f,      0.5f,  0.5f};
    Dvk::DvkQ6Effect<StereoReverb> module(nullptr, "q6");
    module.setSampleRate(static_cast<float>(rate));
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    auto* voice = static_cast<Dvk::DvkQ6EffectBase::Voice*>(module.getCurrentVoiceManager()->getActiveVoice(0));
    for (int row = 0; row < StereoReverb::kNumParameters; ++row)
        voice->handleParameterChange(5 + row, values[row]);
    zorv::bench::renderWrapperPasses(state, module, frames, [](int64_t) {});
    state.counters["corePercent"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames / rate / 100.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Q6StereoReverb_InitialPreset);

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

namespace zorv::bench::q6_plate_spring_reverbs {
namespace {

constexpr int kOwnParameters = 5; // the effect kind's own parameters come before the library's

// setup(voice) runs once before the timed passes.
template <class T, class Setup>
void runReverb(benchmark::State& state, float rate, Setup setup) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<T> module(nullptr, "q6");
    module.setSampleRate(rate);
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    auto* voice = static_cast<Dvk::DvkQ6EffectBase::Voice*>(module.getCurrentVoiceManager()->getActiveVoice(0));
    setup(*voice);
    zorv::bench::renderWrapperPasses(state, module, frames, [](int64_t) {});
}

template <class T>
void BM_Q6PlateSpringReverb(benchmark::State& state) {
    runReverb<T>(state, 44100.0f, [](Dvk::DvkPlugin::DvkVoice&) {});
}

void BM_Q6DattorroReverbInfiniteFeedback(benchmark::State& state) {
    using Vantor::Q6Z::DattorroReverb;
    runReverb<DattorroReverb>(state, 44100.0f, [](Dvk::DvkPlugin::DvkVoice& voice) {
        voice.handleParameterChange(kOwnParameters + DattorroReverb::kOctaveMode, 1.0f);
        voice.handleParameterChange(kOwnParameters + DattorroReverb::kOctaveFeedback, 0.8f);
        voice.handleParameterChange(kOwnParameters + DattorroReverb::kOctaveMix, 0.7f);
    });
}

void BM_Q6ModReverbInfiniteFeedback(benchmark::State& state) {
    using Vantor::Q6Z::ModReverb;
    runReverb<ModReverb>(state, 44100.0f, [](Dvk::DvkPlugin::DvkVoice& voice) {
        voice.handleParameterChange(kOwnParameters + ModReverb::kOctaveMode, 1.0f);
        voice.handleParameterChange(kOwnParameters + ModReverb::kOctaveFeedback, 0.8f);
        voice.handleParameterChange(kOwnParameters + ModReverb::kOctaveMix, 0.7f);
    });
}

void BM_Q6SpringReverbAt96kHz(benchmark::State& state) {
    runReverb<Vantor::Q6Z::SpringReverb>(state, 96000.0f, [](Dvk::DvkPlugin::DvkVoice&) {});
}

using namespace Vantor::Q6Z;
BENCHMARK_TEMPLATE(BM_Q6PlateSpringReverb, DattorroReverb)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6PlateSpringReverb, DattorroReverbSimplified)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6PlateSpringReverb, ModReverb)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6PlateSpringReverb, EconomyReverb)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6PlateSpringReverb, NonLinearReverb)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6PlateSpringReverb, SpringReverb)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6DattorroReverbInfiniteFeedback)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6ModReverbInfiniteFeedback)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6SpringReverbAt96kHz)->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::q6_plate_spring_reverbs

// ---- the animated reverb ------------------------------------------------------------------------
namespace zorv::bench::q6_animated_reverb {
namespace {

using Vantor::Q6Z::AnimatedReverb;

// The rows (library index, normalised value) are set through the voice before the first pass.
void runAnimated(benchmark::State& state, std::initializer_list<std::pair<int, float>> rows) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<AnimatedReverb> module(nullptr, "q6");
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    auto* voice = static_cast<Dvk::DvkQ6EffectBase::Voice*>(module.getCurrentVoiceManager()->getActiveVoice(0));
    zorv::bench::renderWrapperPasses(state, module, frames, [voice, rows](int64_t pass) {
        if (pass == 0)
            for (const auto& [row, value] : rows)
                voice->handleParameterChange(5 + row, value);
    });
}

void BM_Q6AnimatedReverbDefaults(benchmark::State& state) {
    runAnimated(state, {});
}

// Both pitch voices sounding ("Oct High" above half depth).
void BM_Q6AnimatedReverbPitched(benchmark::State& state) {
    runAnimated(state, {{AnimatedReverb::kPitchDepth, 0.8f}});
}

// The delay on the whole mix and the compressor ducking the reverb under the dry input.
void BM_Q6AnimatedReverbDelayMixSidechain(benchmark::State& state) {
    runAnimated(state, {{AnimatedReverb::kDelayRouting, 1.0f}, {AnimatedReverb::kCompRouting, 0.5f}});
}

BENCHMARK(BM_Q6AnimatedReverbDefaults)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6AnimatedReverbPitched)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6AnimatedReverbDelayMixSidechain)->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::q6_animated_reverb

// The library's chorus family, vibrato and volume drift through the engine's wrapper:
// nanoseconds per stereo sample ("ns_per_sample"; the library prints an inverted rate with the
// suffix "s", read it as ns) in blocks of 64 and 512, each effect with its switches set so the
// wet path runs: the two-mode chorus with Chorus I on, the multi-voice chorus at 6 voices (sine,
// the parallel layout, and triangle, the cascade), the vibrato with both modulators and its
// product path, the volume drift with depth, dropouts, drift and stereo; and the chorus as the
// initial preset sets it, at Mix 0.5, as a share of one core.
#include <benchmark/benchmark.h>

#include "bench/Q6WrapperBench.h"
#include "engine/modules/libraryeffects/Q6ModulationModules.h"

namespace zorv::bench::q6_modulation {
namespace {

constexpr int kFirstRow = 5; // the effect kind's own parameters come first

template <class T>
void renderModulation(benchmark::State& state, std::initializer_list<std::pair<int, float>> rows) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<T> module(nullptr, "q6");
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    auto& voice = *static_cast<Dvk::DvkPlugin::DvkVoice*>(module.getCurrentVoiceManager()->getActiveVoice(0));
    for (const auto& [row, value] : rows)
        voice.handleParameterChange(kFirstRow + row, value);
    zorv::bench::renderWrapperPasses(state, module, frames, [](int64_t) {});
}

using namespace Vantor::Q6Z;

void BM_Q6Chorus(benchmark::State& state) { renderModulation<Chorus>(state, {}); }
void BM_Q6MultiChorusSixSine(benchmark::State& state) {
    renderModulation<MultiChorus>(state, {{MultiChorus::kVoices, 1.0f}, {MultiChorus::kLfoWave, 1.0f}});
}
void BM_Q6MultiChorusSixCascade(benchmark::State& state) {
    renderModulation<MultiChorus>(state, {{MultiChorus::kVoices, 1.0f}, {MultiChorus::kLfoWave, 0.0f}});
}
void BM_Q6Ensemble(benchmark::State& state) { renderModulation<Ensemble>(state, {}); }
void BM_Q6DimensionChorus(benchmark::State& state) { renderModulation<DimensionChorus>(state, {}); }
void BM_Q6TwoModeChorus(benchmark::State& state) {
    renderModulation<TwoModeChorus>(state, {{TwoModeChorus::kChorusOne, 1.0f}, {TwoModeChorus::kNoise, 1.0f}});
}
void BM_Q6VintageChorus(benchmark::State& state) { renderModulation<VintageChorus>(state, {}); }
void BM_Q6DoubleVibrato(benchmark::State& state) {
    renderModulation<DoubleVibrato>(state, {{DoubleVibrato::kDepth, 0.5f}, {DoubleVibrato::kVary, 0.5f},
                                            {DoubleVibrato::kXMod, 0.5f}, {DoubleVibrato::kBalance, 0.5f},
                                            {DoubleVibrato::kStereo, 1.0f}});
}
void BM_Q6VolumeMods(benchmark::State& state) {
    renderModulation<VolumeMods>(state, {{VolumeMods::kDepth, 0.8f}, {VolumeMods::kDropouts, 0.5f},
                                         {VolumeMods::kFastDrift, 0.5f}, {VolumeMods::kStereo, 1.0f}});
}

// The chorus as the initial preset sets it (its values as the preset stores them), at Mix 0.5,
// 44.1 kHz, 64-frame blocks: counter "corePercent" is the share of one core it takes to run in
// real time.
void BM_Q6Chorus_InitialPreset(benchmark::State& state) {
    constexpr int32_t frames = 64;
    constexpr double rate = 44100.0;
    constexpr float values[Chorus::kNumParameters] = {0.25f, 0.2f, 0.45f, 0.0f, 1.0f, 0.75f, 0.5f};
    Dvk::DvkQ6Effect<Chorus> module(nullptr, "q6");
    module.setSampleRate(static_cast<float>(rate));
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    auto& voice = *static_cast<Dvk::DvkPlugin::DvkVoice*>(module.getCurrentVoiceManager()->getActiveVoice(0));
    for (int row = 0; row < Chorus::kNumParameters; ++row)
        voice.handleParameterChange(kFirstRow + row, values[row]);
    zorv::bench::renderWrapperPasses(state, module, frames, [](int64_t) {});
    state.counters["corePercent"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames / rate / 100.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Q6Chorus)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6Chorus_InitialPreset);
BENCHMARK(BM_Q6MultiChorusSixSine)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6MultiChorusSixCascade)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6Ensemble)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6DimensionChorus)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6TwoModeChorus)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6VintageChorus)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6DoubleVibrato)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6VolumeMods)->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::q6_modulation

namespace zorv::bench::q6_flanger_phaser {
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

// The rotary speaker at "Fast" (its default), with the cabinet filter (model A) and with the
// lattice tube (model B).
void BM_Q6RotarySpeakerFast(benchmark::State& state, float model) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<Vantor::Q6Z::RotarySpeaker> module(nullptr, "q6");
    module.setParameter(kFirstRow + Vantor::Q6Z::RotarySpeaker::kSpeed, 1.0f);
    module.setParameter(kFirstRow + Vantor::Q6Z::RotarySpeaker::kModel, model);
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
BENCHMARK_CAPTURE(BM_Q6RotarySpeakerFast, ModelA, 0.0f)->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(BM_Q6RotarySpeakerFast, ModelB, 1.0f)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6Modulation, FrequencyShifter)->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::q6_flanger_phaser

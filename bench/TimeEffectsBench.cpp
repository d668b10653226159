// The effects that record their input: nanoseconds per stereo sample ("ns_per_sample"; the
// library prints an inverted rate with the suffix "s", read it as ns) of each module's shared
// voice in blocks of 64 and 512:
// - the granulator at a grain limit of 16 and of 128, "Simult" 1 and "Steal" on, triggered every
//   block, so the array stays at the limit plus the stolen grains still fading (grains of
//   55 ms; those in their start delay cost little);
// - the slowdown engaged at half speed;
// - the granular shifter with 2 and with 4 heads.
#include <benchmark/benchmark.h>

#include <picojson.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "engine/modules/effects/time/GranularShifterEffect.h"
#include "engine/modules/effects/time/GranularShifterVoice.h"
#include "engine/modules/effects/time/GranulatorEffect.h"
#include "engine/modules/effects/time/GranulatorVoice.h"
#include "engine/modules/effects/time/SlowdownEffect.h"
#include "engine/modules/effects/time/SlowdownVoice.h"
#include "framework/core/VoiceManager.h"

namespace zorv::bench::time_effects {
namespace {

using Buffers = zorv::bench::StereoSineBlock;
using zorv::bench::reportNsPerSample;

// The module's shared voice, started with the settings and parameter values given.
template <typename Module>
typename Module::Voice* startShared(Module& module, const std::string& settings,
                                    std::initializer_list<std::pair<int32_t, float>> values) {
    module.start();
    picojson::value parsed;
    picojson::parse(parsed, settings);
    if (module.getSettings() != nullptr)
        module.getSettings()->setState(parsed);
    for (const auto& [index, value] : values)
        module.setParameter(index, value);
    module.setProcessingLevelRaw(1);
    module.rebuildVoices(false, false);
    module.noteOn(0, 60, 100);
    return static_cast<typename Module::Voice*>(module.getCurrentVoiceManager()->getActiveVoice(0));
}

// Separate input and output buffers: a steady input each block.
template <typename Voice, typename EachBlock>
void run(benchmark::State& state, Voice& voice, int32_t frames, EachBlock eachBlock) {
    Buffers in(frames);
    Buffers out(frames);
    float* inputs[2] = {in.left.data(), in.right.data()};
    float* outputs[2] = {out.left.data(), out.right.data()};
    int64_t block = 0;
    for (auto _ : state) {
        eachBlock(block++);
        voice.render(inputs, outputs, 0, frames);
        benchmark::ClobberMemory();
    }
    reportNsPerSample(state, frames);
}

void BM_Granulator(benchmark::State& state) {
    using Dvk::Fx::DvkGranulator;
    const auto frames = static_cast<int32_t>(state.range(0));
    DvkGranulator module(nullptr, "granulator");
    const std::string settings = R"({"maxGrains": )" + std::to_string(state.range(1)) + "}";
    auto* voice = startShared(module, settings, {{DvkGranulator::kSimult, 1.0f}, {DvkGranulator::kSteal, 1.0f}});
    // Fill up to the limit before timing.
    Buffers warm(frames);
    float* io[2] = {warm.left.data(), warm.right.data()};
    for (int32_t i = 0; i < 64; ++i) {
        voice->setParameterValue(DvkGranulator::kTrigger, i % 2 == 0 ? 1.0f : 0.0f);
        voice->render(io, io, 0, frames);
    }
    run(state, *voice, frames, [voice](int64_t block) {
        voice->setParameterValue(DvkGranulator::kTrigger, block % 2 == 0 ? 1.0f : 0.0f);
    });
    state.counters["grains"] = static_cast<double>(voice->getNumGrains());
    module.stop();
}
BENCHMARK(BM_Granulator)->ArgsProduct({{64, 512}, {16, 128}});

void BM_Slowdown(benchmark::State& state) {
    using Dvk::Fx::SlowdownEffect;
    const auto frames = static_cast<int32_t>(state.range(0));
    SlowdownEffect module(nullptr, "slowdown");
    auto* voice = startShared(module, "{}", {{SlowdownEffect::kEngaged, 1.0f}, {SlowdownEffect::kSpeed, 0.333f}});
    run(state, *voice, frames, [](int64_t) {});
    module.stop();
}
BENCHMARK(BM_Slowdown)->Arg(64)->Arg(512);

void BM_GranularShifter(benchmark::State& state) {
    using Dvk::Fx::GranularShifterEffect;
    const auto frames = static_cast<int32_t>(state.range(0));
    GranularShifterEffect module(nullptr, "shifter");
    auto* voice = startShared(module, "{}", {{GranularShifterEffect::kFourTaps, state.range(1) == 4 ? 1.0f : 0.0f}});
    run(state, *voice, frames, [](int64_t) {});
    module.stop();
}
BENCHMARK(BM_GranularShifter)->ArgsProduct({{64, 512}, {2, 4}});

} // namespace
} // namespace zorv::bench::time_effects

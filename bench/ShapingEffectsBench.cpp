// The shaping effects and their oversampling stages: nanoseconds per stereo sample
// ("ns_per_sample"; the library prints an inverted rate with the suffix "s", read it as ns) in
// blocks of 64 and 512:
// - the stages alone (1x, 2x, 4x, 8x) over a cubic soft clip, both channels in one pair;
// - each module's shared voice, direct (0) and at eight times the rate (1), with its dry/wet
//   and smoothed values settled; the sample and hold direct (0) and capturing on quarter
//   samples (1); the Garrow drive at 1x, 2x, 4x, 8x (0..3). The custom shaper runs its (empty) table: the cost of a lookup
//   does not depend on the curve.
#include <benchmark/benchmark.h>

#include <picojson.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "dsp/core/kernels/Oversampling.h"
#include "engine/modules/effects/shaping/BitCrushEffect.h"
#include "engine/modules/effects/shaping/BitCrushVoice.h"
#include "engine/modules/effects/shaping/CustomShaperEffect.h"
#include "engine/modules/effects/shaping/CustomShaperVoice.h"
#include "engine/modules/effects/shaping/DecimatorEffect.h"
#include "engine/modules/effects/shaping/DecimatorVoice.h"
#include "engine/modules/effects/shaping/GarrowDriveEffect.h"
#include "engine/modules/effects/shaping/GarrowDriveVoice.h"
#include "engine/modules/effects/shaping/SampleAndHoldEffect.h"
#include "engine/modules/effects/shaping/SampleAndHoldVoice.h"
#include "engine/modules/effects/shaping/SineShaperEffect.h"
#include "engine/modules/effects/shaping/SineShaperVoice.h"
#include "framework/core/VoiceManager.h"

namespace zorv::bench::shaping_effects {
namespace {

using Halvern::Dsp::StereoFloat;

using Buffers = zorv::bench::StereoSineBlock;
using zorv::bench::reportNsPerSample;

template <typename Stage>
void runStage(benchmark::State& state, int32_t frames) {
    Buffers io(frames);
    Stage stage;
    stage.reset();
    const auto clip = [](StereoFloat x) noexcept { return x * (StereoFloat(1.5f) - StereoFloat(0.5f) * x * x); };
    Buffers out(frames);
    for (auto _ : state) {
        for (int32_t i = 0; i < frames; ++i) {
            const StereoFloat y = stage.process(clip, Halvern::Dsp::stereoFloat(io.left[static_cast<size_t>(i)],
                                                                               io.right[static_cast<size_t>(i)]));
            out.left[static_cast<size_t>(i)] = y[0];
            out.right[static_cast<size_t>(i)] = y[1];
        }
        benchmark::ClobberMemory();
    }
    reportNsPerSample(state, frames);
}

void BM_OversampleStage(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    switch (state.range(1)) {
    case 1: runStage<Halvern::Dsp::OversampleNone<StereoFloat>>(state, frames); break;
    case 2: runStage<Halvern::Dsp::Oversample2X<StereoFloat>>(state, frames); break;
    case 4: runStage<Halvern::Dsp::Oversample4X<StereoFloat>>(state, frames); break;
    default: runStage<Halvern::Dsp::Oversample8X<StereoFloat>>(state, frames); break;
    }
}
BENCHMARK(BM_OversampleStage)->ArgsProduct({{64, 512}, {1, 2, 4, 8}});

template <typename Module>
void runShapingModule(benchmark::State& state, const std::string& settingsText) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Module module(nullptr, "shaper");
    module.start();
    picojson::value settings;
    picojson::parse(settings, settingsText);
    module.getSettings()->setState(settings);
    module.setParameter(5, 0.6f);
    module.setParameter(3, 0.8f);
    module.setProcessingLevelRaw(1);
    module.rebuildVoices(false, false);
    module.noteOn(0, 60, 100);
    // A steady input into separate outputs: rendering in place would feed each block's output
    // back in, and a shaped signal driven again and again drifts toward denormal values.
    Buffers in(frames);
    Buffers out(frames);
    float* inputs[2] = {in.left.data(), in.right.data()};
    float* outputs[2] = {out.left.data(), out.right.data()};
    for (auto _ : state) {
        module.processVoices(inputs, outputs, 0, frames);
        benchmark::ClobberMemory();
    }
    reportNsPerSample(state, frames);
    module.stop();
}

template <typename Module>
void BM_ShapingModule(benchmark::State& state) {
    runShapingModule<Module>(state, state.range(1) != 0 ? R"({"oversample": true})" : "{}");
}

// The drive's "oversample" is a factor choice: 0, 1, 2, 3 for 1x, 2x, 4x, 8x.
void BM_GarrowDrive(benchmark::State& state) {
    runShapingModule<Dvk::Fx::GarrowDriveEffect>(state,
                                                 "{\"oversample\": " + std::to_string(state.range(1)) + "}");
}
BENCHMARK(BM_GarrowDrive)->ArgsProduct({{64, 512}, {0, 1, 2, 3}});
BENCHMARK_TEMPLATE(BM_ShapingModule, Dvk::Fx::SampleAndHoldEffect)->ArgsProduct({{64, 512}, {0, 1}});
BENCHMARK_TEMPLATE(BM_ShapingModule, Dvk::Fx::SineShaperEffect)->ArgsProduct({{64, 512}, {0, 1}});
BENCHMARK_TEMPLATE(BM_ShapingModule, Dvk::Fx::CustomShaperEffect)->ArgsProduct({{64, 512}, {0, 1}});
BENCHMARK_TEMPLATE(BM_ShapingModule, Dvk::Fx::BitCrushEffect)->ArgsProduct({{64, 512}, {0, 1}});
BENCHMARK_TEMPLATE(BM_ShapingModule, Dvk::Fx::DecimatorEffect)->ArgsProduct({{64, 512}, {0, 1}});

} // namespace
} // namespace zorv::bench::shaping_effects

// The delay-network reverb and the rotary speaker: each module's shared voice in blocks of 64
// and 512 frames at 44.1 kHz. "ns_per_sample" as in the other benchmarks (read the rate as
// ns per stereo frame); "voices_per_core" is the number of such voices one core renders in
// real time (seconds of audio per second of processing).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/modules/effects/reverb/NomadReverbEffect.h"
#include "engine/modules/effects/reverb/NomadReverbVoice.h"
#include "engine/modules/effects/time/DvkRotarySpeaker.h"
#include "engine/modules/effects/time/RotarySpeakerVoice.h"
#include "framework/core/VoiceManager.h"

namespace zorv::bench::reverb_rotary {
namespace {

template <typename Module>
void BM_TimeEffect(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Module module(nullptr, "fx");
    module.start();
    module.setParameter(3, 0.8f);
    module.setParameter(5, 0.7f);
    module.setProcessingLevelRaw(1);
    module.rebuildVoices(false, false);
    module.noteOn(0, 60, 100);
    std::vector<float> inL(static_cast<size_t>(frames));
    std::vector<float> inR(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
        inL[static_cast<size_t>(i)] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        inR[static_cast<size_t>(i)] = 0.5f * std::sin(0.07f * static_cast<float>(i));
    }
    std::vector<float> outL(inL.size());
    std::vector<float> outR(inR.size());
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    for (auto _ : state) {
        module.processVoices(inputs, outputs, 0, frames);
        benchmark::ClobberMemory();
    }
    const double frameCount = static_cast<double>(state.iterations()) * frames;
    state.counters["ns_per_sample"] =
        benchmark::Counter(frameCount * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices_per_core"] = benchmark::Counter(frameCount / 44100.0, benchmark::Counter::kIsRate);
    module.stop();
}
BENCHMARK_TEMPLATE(BM_TimeEffect, Dvk::Fx::NomadReverbEffect)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_TimeEffect, Dvk::Fx::DvkRotarySpeaker)->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::reverb_rotary

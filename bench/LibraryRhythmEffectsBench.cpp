// The library's tempo-synced effects on a stream of their own (44.1 kHz, 120 bpm): nanoseconds
// per stereo sample ("ns_per_sample", see BenchStereoBlocks.h) in blocks of 64 and 512 over a
// stereo sine block. The trance gate plays "Trance 4" (every field varies from step to step) at
// "1/32 note" with the LFO at full depth, through its low-pass filter and through its phaser.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "dsp/effects/rhythm/TranceGate.h"

namespace zorv::bench::library_rhythm {
namespace {

using namespace Vantor::Q6Z;
using Settings = std::vector<std::pair<int64_t, float>>;

template <class Effect>
void renderRhythmEffect(benchmark::State& state, const Settings& settings) {
    const auto frames = static_cast<int32_t>(state.range(0));
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    stream.setTempo(120.0);
    Effect effect(nullptr, nullptr);
    for (const auto& [index, value] : settings)
        effect.setParameter(index, value);
    effect.prepare(&stream);
    const StereoSineBlock source(frames);
    std::vector<float> left(source.left), right(source.right);
    float* io[2] = {left.data(), right.data()};
    for (auto _ : state) {
        std::copy(source.left.begin(), source.left.end(), left.begin());
        std::copy(source.right.begin(), source.right.end(), right.begin());
        uint64_t status = 0;
        effect.process(io, io, frames, &status, 0);
        stream.songPosition += frames * stream.beatsPerSample;
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    reportNsPerSample(state, frames);
}

Settings gateSettings(int mode) {
    return {{TranceGate::kPattern, 23.0f / 31.0f},
            {TranceGate::kRate, 9.0f / 14.0f},
            {TranceGate::kLfoMod, 1.0f},
            {TranceGate::kLfoSteps, 3.0f / 20.0f},
            {TranceGate::kFilterMode, static_cast<float>(mode) / 4.0f}};
}

void BM_RhythmTranceGateLowPass(benchmark::State& state) {
    renderRhythmEffect<TranceGate>(state, gateSettings(TranceGate::kLowPass));
}
void BM_RhythmTranceGatePhaser(benchmark::State& state) {
    renderRhythmEffect<TranceGate>(state, gateSettings(TranceGate::kPhaser));
}

BENCHMARK(BM_RhythmTranceGateLowPass)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_RhythmTranceGatePhaser)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_rhythm

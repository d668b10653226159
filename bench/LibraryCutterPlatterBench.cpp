// The beat cutter, the DJ platter and the chord display on a stream of their own (48 kHz for the
// cutter, 44.1 kHz for the others; 120 bpm): nanoseconds per stereo sample ("ns_per_sample", see
// BenchStereoBlocks.h) in blocks of 64 and 512 over a stereo sine block: the cutter freezing every
// step (two voices, segment jumps), the platter playing its ring back while switched on (speed
// programme, interpolated 16-bit reads, high-pass) and the chord display decimating and
// analysing a frame every 1024 decimated samples.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "dsp/effects/dj/DJPlatter.h"
#include "dsp/effects/rhythm/BeatCutter.h"
#include "dsp/effects/utility/ChordDisplay.h"

namespace zorv::bench::library_cutter_platter {
namespace {

using namespace Vantor::Q6Z;
using Settings = std::vector<std::pair<int64_t, float>>;

template <class Effect>
void renderEffect(benchmark::State& state, float rate, const Settings& settings) {
    const auto frames = static_cast<int32_t>(state.range(0));
    xrStreamInfo stream;
    stream.setSampleRate(rate);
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

void BM_BeatCutterFreeze(benchmark::State& state) {
    renderEffect<BeatCutter>(state, 48000.0f, {{BeatCutter::kFreezeNow, 1.0f}, {BeatCutter::kRate, 0.5f}});
}
// Prepared while on: the ring plays back at full speed with the speed programme running.
void BM_DJPlatterPlaying(benchmark::State& state) {
    renderEffect<DJPlatter>(state, 44100.0f, {{DJPlatter::kMode, 1.0f}, {DJPlatter::kOn, 1.0f}});
}
void BM_ChordDisplay(benchmark::State& state) {
    renderEffect<ChordDisplay>(state, 44100.0f, {});
}

BENCHMARK(BM_BeatCutterFreeze)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_DJPlatterPlaying)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_ChordDisplay)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_cutter_platter

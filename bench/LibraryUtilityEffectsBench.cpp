// The library's utility effects on a stream of their own (44.1 kHz, 120 bpm): nanoseconds per
// stereo sample ("ns_per_sample", see BenchStereoBlocks.h) in blocks of 64 and 512 over a stereo
// sine block, every effect at its defaults except where named: the gain (fader glide and the
// RMS window), the high-pass at 200 Hz with resonance, the soft clipper at 1000 % drive without
// and with anti-aliasing, the four-band equaliser with every band boosted, the de-esser, the
// tuning reference's tone, the metronome clicking and the oscilloscope recording.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "dsp/effects/utility/DeEsserPro.h"
#include "dsp/effects/utility/FourBandEQ.h"
#include "dsp/effects/utility/Gain.h"
#include "dsp/effects/utility/HighpassFilter.h"
#include "dsp/effects/utility/Metronome.h"
#include "dsp/effects/utility/Oscilloscope.h"
#include "dsp/effects/utility/SoftClipper.h"
#include "dsp/effects/utility/TuningReference.h"

namespace zorv::bench::library_utility {
namespace {

using namespace Vantor::Q6Z;
using Settings = std::vector<std::pair<int64_t, float>>;

template <class Effect>
void renderEffect(benchmark::State& state, const Settings& settings) {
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

void BM_UtilityGain(benchmark::State& state) {
    renderEffect<Gain>(state, {{Gain::kVolume, 0.7f}});
}
void BM_UtilityHighpass(benchmark::State& state) {
    renderEffect<HighpassFilter>(state, {{HighpassFilter::kCutoff, 0.767f}, {HighpassFilter::kResonance, 0.5f}});
}
void BM_UtilitySoftClipper(benchmark::State& state) {
    renderEffect<SoftClipper>(state, {{SoftClipper::kDrive, 0.75f}, {SoftClipper::kAntiAliasing, 0.0f}});
}
void BM_UtilitySoftClipperAntiAliased(benchmark::State& state) {
    renderEffect<SoftClipper>(state, {{SoftClipper::kDrive, 0.75f}, {SoftClipper::kAntiAliasing, 1.0f}});
}
void BM_UtilityFourBandEQ(benchmark::State& state) {
    renderEffect<FourBandEQ>(state, {{FourBandEQ::kLowGain, 0.8f},
                                     {FourBandEQ::kMidGain, 0.7f},
                                     {FourBandEQ::kHiMidGain, 0.3f},
                                     {FourBandEQ::kHighGain, 0.8f}});
}
void BM_UtilityDeEsserPro(benchmark::State& state) {
    renderEffect<DeEsserPro>(state, {});
}
void BM_UtilityTuningReference(benchmark::State& state) {
    renderEffect<TuningReference>(state, {{TuningReference::kTone, 1.0f}});
}
void BM_UtilityMetronome(benchmark::State& state) {
    renderEffect<Metronome>(state, {{Metronome::kOn, 1.0f}, {Metronome::kDecay, 1.0f}});
}
void BM_UtilityOscilloscope(benchmark::State& state) {
    renderEffect<Oscilloscope>(state, {});
}

BENCHMARK(BM_UtilityGain)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_UtilityHighpass)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_UtilitySoftClipper)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_UtilitySoftClipperAntiAliased)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_UtilityFourBandEQ)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_UtilityDeEsserPro)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_UtilityTuningReference)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_UtilityMetronome)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_UtilityOscilloscope)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_utility

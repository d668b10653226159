// The library's two channel strips on a stream of their own (44.1 kHz, 120 bpm): nanoseconds per
// stereo sample ("ns_per_sample", see BenchStereoBlocks.h) in blocks of 64 and 512 over a stereo
// sine block, with every section on: distortion, wow and flutter, chorus, the pitch send into
// delay and reverb, the delay with a resonant, LFO-swept feedback set-up and auto-clear, the
// reverb with pre-delay, the return equaliser, the compressor, the manual final equaliser and
// the output limiter.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "dsp/effects/multi/SynthMulti.h"
#include "dsp/effects/multi/SynthMultiV2.h"

namespace zorv::bench::library_channel_strip {
namespace {

using namespace Vantor::Q6Z;

// Every section on, by the first version's rows.
const std::vector<std::pair<SynthMulti::Parameter, float>>& everySectionOn() {
    static const std::vector<std::pair<SynthMulti::Parameter, float>> settings = {
        {SynthMulti::kDriveOn, 1.0f},
        {SynthMulti::kMod1On, 1.0f},
        {SynthMulti::kMod2On, 1.0f},
        {SynthMulti::kPitchOn, 1.0f},
        {SynthMulti::kPitchPosition, 1.0f},
        {SynthMulti::kDelOn, 1.0f},
        {SynthMulti::kFdbkSetup, 13.0f / 23.0f},
        {SynthMulti::kFdbkResetOn, 1.0f},
        {SynthMulti::kRevOn, 1.0f},
        {SynthMulti::kSpacePreDel, 0.5f},
        {SynthMulti::kWetEQOn, 1.0f},
        {SynthMulti::kLow, 0.7f},
        {SynthMulti::kHP, 0.2f},
        {SynthMulti::kLP, 0.8f},
        {SynthMulti::kCompOn, 1.0f},
        {SynthMulti::kEQOn, 1.0f},
        {SynthMulti::kEQLowGain, 0.7f},
        {SynthMulti::kEQHighGain, 0.3f},
        {SynthMulti::kOutLimit, 0.4f},
    };
    return settings;
}

template <class Strip, class RowOf>
void renderStrip(benchmark::State& state, RowOf rowOf) {
    const auto frames = static_cast<int32_t>(state.range(0));
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    stream.setTempo(120.0);
    Strip strip(nullptr, nullptr);
    for (const auto& [p, value] : everySectionOn())
        strip.setParameter(rowOf(strip, p), value);
    strip.prepare(&stream);
    const StereoSineBlock source(frames);
    std::vector<float> left(source.left), right(source.right);
    float* io[2] = {left.data(), right.data()};
    for (auto _ : state) {
        std::copy(source.left.begin(), source.left.end(), left.begin());
        std::copy(source.right.begin(), source.right.end(), right.begin());
        uint64_t status = 0;
        strip.process(io, io, frames, &status, 0);
        stream.songPosition += frames * stream.beatsPerSample;
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    reportNsPerSample(state, frames);
}

void BM_ChannelStrip(benchmark::State& state) {
    renderStrip<SynthMulti>(state, [](const SynthMulti&, SynthMulti::Parameter p) { return static_cast<int64_t>(p); });
}
void BM_ChannelStripV2(benchmark::State& state) {
    renderStrip<SynthMultiV2>(
        state, [](const SynthMultiV2& s, SynthMulti::Parameter p) { return static_cast<int64_t>(s.rowOf(p)); });
}

BENCHMARK(BM_ChannelStrip)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_ChannelStripV2)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_channel_strip

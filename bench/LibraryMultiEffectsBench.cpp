// The library's multi-effects on a stream of their own (44.1 kHz, 120 bpm): nanoseconds per
// stereo sample ("ns_per_sample", see BenchStereoBlocks.h) in blocks of 64 and 512 over a stereo
// sine block: the algorithmic reverb at its defaults, with its modulation on, and with the
// equaliser and the compressor switched in; the pro delay in "Analog" with diffusion depth and
// its modulation stage working.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "dsp/effects/multi/AlgorithmicReverb.h"
#include "dsp/effects/multi/ProDelay.h"

namespace zorv::bench::library_multi {
namespace {

using namespace Vantor::Q6Z;
using Settings = std::vector<std::pair<int64_t, float>>;

template <class Effect>
void renderMultiEffect(benchmark::State& state, const Settings& settings) {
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

void BM_MultiAlgorithmicReverb(benchmark::State& state) {
    renderMultiEffect<AlgorithmicReverb>(state, {});
}
void BM_MultiAlgorithmicReverbModulated(benchmark::State& state) {
    renderMultiEffect<AlgorithmicReverb>(state, {{AlgorithmicReverb::kModOn, 1.0f}});
}
void BM_MultiAlgorithmicReverbEqAndCompressor(benchmark::State& state) {
    renderMultiEffect<AlgorithmicReverb>(state, {{AlgorithmicReverb::kEQOn, 1.0f},
                                                 {AlgorithmicReverb::kEQFirst, 0.8f},
                                                 {AlgorithmicReverb::kEQFirst + 2, 0.7f},
                                                 {AlgorithmicReverb::kCompOn, 1.0f}});
}
void BM_MultiProDelayAnalog(benchmark::State& state) {
    renderMultiEffect<ProDelay>(state, {{ProDelay::kMode, 1.0f},
                                        {ProDelay::kDiffDepth, 0.6f},
                                        {ProDelay::kModDepth, 0.5f},
                                        {ProDelay::kFdbkReso, 0.5f},
                                        {ProDelay::kFdbkLFO, 0.5f}});
}

BENCHMARK(BM_MultiAlgorithmicReverb)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_MultiAlgorithmicReverbModulated)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_MultiAlgorithmicReverbEqAndCompressor)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_MultiProDelayAnalog)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_multi

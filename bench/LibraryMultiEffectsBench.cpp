// The library's multi-effects on a stream of their own (44.1 kHz, 120 bpm): nanoseconds per
// stereo sample ("ns_per_sample", see BenchStereoBlocks.h) in blocks of 64 and 512 over a stereo
// sine block: the algorithmic reverb at its defaults, with its modulation on, and with the
// equaliser and the compressor switched in; the pro delay in "Analog" with diffusion depth and
// its modulation stage working.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "bench/LibraryEffectBench.h"
#include "dsp/effects/multi/AlgorithmicReverb.h"
#include "dsp/effects/multi/ProDelay.h"

namespace zorv::bench::library_multi {
namespace {

using namespace Vantor::Q6Z;

void BM_MultiAlgorithmicReverb(benchmark::State& state) {
    renderLibraryEffect<AlgorithmicReverb>(state, {});
}
void BM_MultiAlgorithmicReverbModulated(benchmark::State& state) {
    renderLibraryEffect<AlgorithmicReverb>(state, {{AlgorithmicReverb::kModOn, 1.0f}});
}
void BM_MultiAlgorithmicReverbEqAndCompressor(benchmark::State& state) {
    renderLibraryEffect<AlgorithmicReverb>(state, {{AlgorithmicReverb::kEQOn, 1.0f},
                                                   {AlgorithmicReverb::kEQFirst, 0.8f},
                                                   {AlgorithmicReverb::kEQFirst + 2, 0.7f},
                                                   {AlgorithmicReverb::kCompOn, 1.0f}});
}
void BM_MultiProDelayAnalog(benchmark::State& state) {
    renderLibraryEffect<ProDelay>(state, {{ProDelay::kMode, 1.0f},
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

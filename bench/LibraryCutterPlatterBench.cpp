// The beat cutter, the DJ platter and the chord display on a stream of their own (48 kHz for the
// cutter, 44.1 kHz for the others; 120 bpm): nanoseconds per stereo sample ("ns_per_sample", see
// BenchStereoBlocks.h) in blocks of 64 and 512 over a stereo sine block: the cutter freezing every
// step (two voices, segment jumps), the platter playing its ring back while switched on (speed
// programme, interpolated 16-bit reads, high-pass) and the chord display decimating and
// analysing a frame every 1024 decimated samples.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "bench/LibraryEffectBench.h"
#include "dsp/effects/dj/DJPlatter.h"
#include "dsp/effects/rhythm/BeatCutter.h"
#include "dsp/effects/utility/ChordDisplay.h"

namespace zorv::bench::library_cutter_platter {
namespace {

using namespace Vantor::Q6Z;

void BM_BeatCutterFreeze(benchmark::State& state) {
    renderLibraryEffect<BeatCutter>(state, {{BeatCutter::kFreezeNow, 1.0f}, {BeatCutter::kRate, 0.5f}}, 48000.0f);
}
// Prepared while on: the ring plays back at full speed with the speed programme running.
void BM_DJPlatterPlaying(benchmark::State& state) {
    renderLibraryEffect<DJPlatter>(state, {{DJPlatter::kMode, 1.0f}, {DJPlatter::kOn, 1.0f}});
}
void BM_ChordDisplay(benchmark::State& state) {
    renderLibraryEffect<ChordDisplay>(state, {});
}

BENCHMARK(BM_BeatCutterFreeze)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_DJPlatterPlaying)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_ChordDisplay)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_cutter_platter

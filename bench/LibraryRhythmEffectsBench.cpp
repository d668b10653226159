// The library's tempo-synced effects on a stream of their own (44.1 kHz, 120 bpm): nanoseconds
// per stereo sample ("ns_per_sample", see BenchStereoBlocks.h) in blocks of 64 and 512 over a
// stereo sine block. The trance gate plays "Trance 4" (every field varies from step to step) at
// "1/32 note" with the LFO at full depth, through its low-pass filter and through its phaser.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "bench/LibraryEffectBench.h"
#include "dsp/effects/rhythm/TranceGate.h"

namespace zorv::bench::library_rhythm {
namespace {

using namespace Vantor::Q6Z;
using Settings = LibraryEffectSettings;

Settings gateSettings(int mode) {
    return {{TranceGate::kPattern, 23.0f / 31.0f},
            {TranceGate::kRate, 9.0f / 14.0f},
            {TranceGate::kLfoMod, 1.0f},
            {TranceGate::kLfoSteps, 3.0f / 20.0f},
            {TranceGate::kFilterMode, static_cast<float>(mode) / 4.0f}};
}

void BM_RhythmTranceGateLowPass(benchmark::State& state) {
    renderLibraryEffect<TranceGate>(state, gateSettings(TranceGate::kLowPass));
}
void BM_RhythmTranceGatePhaser(benchmark::State& state) {
    renderLibraryEffect<TranceGate>(state, gateSettings(TranceGate::kPhaser));
}

BENCHMARK(BM_RhythmTranceGateLowPass)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_RhythmTranceGatePhaser)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_rhythm

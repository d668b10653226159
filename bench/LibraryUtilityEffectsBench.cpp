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

#include "bench/LibraryEffectBench.h"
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

void BM_UtilityGain(benchmark::State& state) {
    renderLibraryEffect<Gain>(state, {{Gain::kVolume, 0.7f}});
}
void BM_UtilityHighpass(benchmark::State& state) {
    renderLibraryEffect<HighpassFilter>(state, {{HighpassFilter::kCutoff, 0.767f}, {HighpassFilter::kResonance, 0.5f}});
}
void BM_UtilitySoftClipper(benchmark::State& state) {
    renderLibraryEffect<SoftClipper>(state, {{SoftClipper::kDrive, 0.75f}, {SoftClipper::kAntiAliasing, 0.0f}});
}
void BM_UtilitySoftClipperAntiAliased(benchmark::State& state) {
    renderLibraryEffect<SoftClipper>(state, {{SoftClipper::kDrive, 0.75f}, {SoftClipper::kAntiAliasing, 1.0f}});
}
void BM_UtilityFourBandEQ(benchmark::State& state) {
    renderLibraryEffect<FourBandEQ>(state, {{FourBandEQ::kLowGain, 0.8f},
                                            {FourBandEQ::kMidGain, 0.7f},
                                            {FourBandEQ::kHiMidGain, 0.3f},
                                            {FourBandEQ::kHighGain, 0.8f}});
}
void BM_UtilityDeEsserPro(benchmark::State& state) {
    renderLibraryEffect<DeEsserPro>(state, {});
}
void BM_UtilityTuningReference(benchmark::State& state) {
    renderLibraryEffect<TuningReference>(state, {{TuningReference::kTone, 1.0f}});
}
void BM_UtilityMetronome(benchmark::State& state) {
    renderLibraryEffect<Metronome>(state, {{Metronome::kOn, 1.0f}, {Metronome::kDecay, 1.0f}});
}
void BM_UtilityOscilloscope(benchmark::State& state) {
    renderLibraryEffect<Oscilloscope>(state, {});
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

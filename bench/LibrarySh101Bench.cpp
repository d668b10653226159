// The SH101 on a patch of its own (48 kHz, 120 bpm, transport running): the step sequencer
// plays a 16-step pattern of sixteenths (its clock run by beginBlock before each block), with
// the lo-fi stage on (decimator and bit crush at half, dry/wet 50 %); blocks of 64 and 512.
// "realtime_factor": how many such synths one core renders in real time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/LibraryInstrumentBench.h"
#include "dsp/instruments/sh101/Sh101.h"

namespace zorv::bench::library_sh101 {
namespace {

using Vantor::Q6Z::SH101::Sh101;
namespace Rows = Vantor::Q6Z::SH101::Sh101Rows;

void BM_Sh101SequencerLofi(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Vantor::Q6Z::xrStreamInfo stream;
    stream.setSampleRate(48000.0f);
    stream.setTempo(120.0);
    stream.flagA = 1;
    stream.blockSize = frames;
    InstrumentBenchOwner owner(3072);
    Sh101 synth(&owner, &stream);
    synth.setObserver(new GrantingObserver());
    synth.prepare(&stream);
    synth.setParameter(Rows::kOscPulse, 0.7f);
    synth.setParameter(Rows::kSubLevel, 0.5f);
    synth.setParameter(Rows::kNoiseLevel, 0.2f);
    synth.setParameter(Rows::kVcfReso, 0.6f);
    synth.setParameter(Rows::kVcfEnvAmount, 0.5f);
    synth.setParameter(Rows::kLfoPitchModulationAmount, 0.2f);
    synth.setParameter(Rows::kLofiOnOff, 1.0f);
    synth.setParameter(Rows::kDecimatorAmount, 0.5f);
    synth.setParameter(Rows::kBitCrushAmount, 0.5f);
    synth.setParameter(Rows::kStepSequencerClockSource, 1.0f);
    synth.setParameter(Rows::kStepSequencerStepSpeed, 16.0f / 17.0f);
    for (int k = 0; k < 16; ++k)
        synth.setParameter(Rows::kStepNote1 + k, static_cast<float>(36 + (k * 5) % 24) / 129.0f);
    synth.setParameter(Rows::kStepSequencerNumPlaybackSteps, 14.0f / 126.0f);
    synth.setParameter(Rows::kStepSequencerPlayback, 1.0f);
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* out[2] = {left.data(), right.data()};
    for (auto _ : state) {
        synth.beginBlock(frames);
        uint64_t status = 0;
        synth.process(out, out, frames, &status, 0);
        benchmark::DoNotOptimize(left[0]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
    state.counters["realtime_factor"] = benchmark::Counter(static_cast<double>(frames) / 48000.0,
                                                           benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Sh101SequencerLofi)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_sh101

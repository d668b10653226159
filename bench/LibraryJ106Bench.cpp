// The J106 on a patch of its own (44.1 kHz): 32 voices with chorus mode 3 (both switches) and
// the arpeggiator on, its clock run by beginBlock before each block; blocks of 64 and 512.
// "voices_per_core": how many such voices one core renders in real time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/LibraryInstrumentBench.h"
#include "dsp/instruments/j106/J106.h"
#include "dsp/parts/midi/MidiEventRecord.h"

namespace zorv::bench::library_j106 {
namespace {

using Vantor::Q6Z::J106::J106;

void BM_J106ThirtyTwoVoicesChorusArpeggiator(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Vantor::Q6Z::xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    InstrumentBenchOwner owner(3072);
    J106 synth(&owner, &stream);
    synth.setObserver(new GrantingObserver());
    synth.prepare(&stream);
    synth.setParameter(J106::kPolyphony, 1.0f);
    synth.setParameter(J106::kChorusMode1, 1.0f);
    synth.setParameter(J106::kChorusMode2, 1.0f);
    synth.setParameter(J106::kOsc1Pulse, 1.0f);
    synth.setParameter(J106::kSubOn, 1.0f);
    synth.setParameter(J106::kSubLevel, 0.5f);
    synth.setParameter(J106::kEnvRelease, 1.0f); // 12 s: released arpeggio notes keep sounding
    synth.setParameter(J106::kArpeggiatorOnOff, 1.0f);
    synth.setParameter(J106::kArpeggiatorSync, 0.0f);
    synth.setParameter(J106::kArpeggiatorSpeed, 1.0f); // 30 steps a second
    for (int n = 0; n < 32; ++n) {
        Vantor::Q6Z::MidiEventRecord on;
        on.status = 0x10;
        on.data1 = static_cast<uint8_t>(36 + n);
        on.data2 = 100;
        synth.processEvent(&on);
    }
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* out[2] = {left.data(), right.data()};
    // Until 32 voices sound.
    for (int i = 0; i < 2000 && synth.getActiveVoiceCount() < 32; ++i) {
        synth.beginBlock(frames);
        uint64_t status = 0;
        synth.process(out, out, frames, &status, 0);
    }
    for (auto _ : state) {
        synth.beginBlock(frames);
        uint64_t status = 0;
        synth.process(out, out, frames, &status, 0);
        benchmark::DoNotOptimize(left[0]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
    state.counters["voices"] = static_cast<double>(synth.getActiveVoiceCount());
    state.counters["voices_per_core"] =
        benchmark::Counter(static_cast<double>(synth.getActiveVoiceCount()) * frames / 44100.0,
                           benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_J106ThirtyTwoVoicesChorusArpeggiator)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_j106

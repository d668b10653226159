// The library's monosynth on a patch of its own (44.1 kHz, a 64-voice pool with room for its
// voice record, an observer that grants every note) in "Unison" (three voices on one held note,
// the mod wheel routing the LFO to the cutoff and the pitch): "voices_per_core", how many voices
// one core renders in real time, in blocks of 64 and 512, with the Modern and the Classic filter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/LibraryInstrumentBench.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/instruments/miniclone/MiniClone.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

namespace zorv::bench::library_miniclone {
namespace {

using namespace Vantor::Q6Z;
using Vantor::Q6Z::MiniClone::MiniClone;
namespace Rows = Vantor::Q6Z::MiniClone;

void renderMiniVoices(benchmark::State& state, bool classic) {
    constexpr int voices = 3;
    const auto frames = static_cast<int32_t>(state.range(0));
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    InstrumentBenchOwner owner(Q6Voice::kHeaderSize + sizeof(Rows::Voice) + 64);
    MiniClone synth(&owner, &stream);
    synth.setObserver(new GrantingObserver());
    synth.setParameter(Rows::kPolyphony, 1.0f); // Unison
    synth.setParameter(Rows::kFilterModel, classic ? 1.0f : 0.0f);
    synth.setParameter(Rows::kCutoff, 0.6f);
    synth.setParameter(Rows::kResonance, 0.5f);
    synth.setParameter(Rows::kOsc2Volume, 1.0f);
    synth.setParameter(Rows::kOsc3Volume, 1.0f);
    synth.setParameter(Rows::kModSource1, 3.0f / 9.0f); // LFO
    synth.setParameter(Rows::kModMix, 0.0f);
    synth.setParameter(Rows::kModWheel, 0.2f);
    synth.setParameter(Rows::kFilterModulation, 1.0f);
    synth.setParameter(Rows::kOsc1Modulation, 1.0f);
    synth.setParameter(Rows::kAnalog, 0.5f);
    synth.prepare(&stream);
    MidiEventRecord on;
    on.status = 0x10;
    on.data1 = 48;
    on.data2 = 100;
    synth.processEvent(&on);
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* out[2] = {left.data(), right.data()};
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        uint64_t status = 0;
        synth.process(out, out, frames, &status, 0);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["voices_per_core"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frames * voices / 44100.0, benchmark::Counter::kIsRate);
}

void BM_MiniCloneModernUnison(benchmark::State& state) {
    renderMiniVoices(state, false);
}
void BM_MiniCloneClassicUnison(benchmark::State& state) {
    renderMiniVoices(state, true);
}

BENCHMARK(BM_MiniCloneModernUnison)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_MiniCloneClassicUnison)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_miniclone

// The library's four-operator FM synth on a patch of its own (44.1 kHz, a 64-voice pool, an
// observer that grants every note): "voices_per_core", how many voices one core renders in real
// time, at 1, 16 and 64 held notes in blocks of 64 and 512. All four operators are on, each
// modulating the next, with both bus filters chosen ("LP4"). With "effects" 1, 64 voices play
// through all five effect slots (a chorus, delay and phaser on the buses, a reverb and a
// compressor on the sum). BM_Fm6VoicesNotesAtAnOffset plays the 16 notes at sample 37 of a block,
// as a patch plays notes, so that each voice's own 64-sample control periods are not the synth's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/LibraryInstrumentBench.h"
#include "dsp/instruments/fm6/FM6.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

namespace zorv::bench::library_fm6 {
namespace {

using namespace Vantor::Q6Z;

void runFm6Voices(benchmark::State& state, int32_t frames, int voices, bool effects, int32_t offset) {
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    InstrumentBenchOwner owner;
    FM6::FM6 synth(&owner, &stream);
    synth.setObserver(new GrantingObserver());
    synth.setParameter(627, 1.0f); // "Poly"
    for (int n = 0; n < 4; ++n) {
        const int b = 22 + 14 * n;
        synth.setParameter(628 + n, 1.0f);             // operator on
        synth.setParameter(b + 1, 0.5f);               // no offset
        synth.setParameter(b + 8 + (n + 1) % 4, 0.7f); // the next operator modulates this one
    }
    synth.setParameter(426, 1.0f / 23.0f); // "LP4"
    synth.setParameter(427, 1.0f / 23.0f);
    if (effects) {
        const int choices[5] = {1, 5, 11, 25, 21};
        for (int slot = 0; slot < 5; ++slot)
            synth.setParameter(438 + slot, synth.getParameterInfo(438 + slot)->type->indexToNormalised(choices[slot]));
    }
    synth.prepare(&stream);
    synth.idle(); // the effects are created here
    for (int v = 0; v < voices; ++v) {
        MidiEventRecord on;
        on.status = 0x10;
        on.data1 = static_cast<uint8_t>(30 + v);
        on.data2 = 100;
        on.sampleOffset = offset;
        synth.processEvent(&on);
    }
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

void BM_Fm6Voices(benchmark::State& state) {
    runFm6Voices(state, static_cast<int32_t>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0, 0);
}

void BM_Fm6VoicesNotesAtAnOffset(benchmark::State& state) {
    runFm6Voices(state, 512, 16, false, 37);
}

BENCHMARK(BM_Fm6VoicesNotesAtAnOffset);
BENCHMARK(BM_Fm6Voices)
    ->ArgNames({"frames", "voices", "effects"})
    ->ArgsProduct({{64, 512}, {1, 16, 64}, {0}})
    ->ArgsProduct({{64, 512}, {64}, {1}});

} // namespace
} // namespace zorv::bench::library_fm6

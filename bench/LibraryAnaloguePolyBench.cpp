// The library's analogue polysynth on a patch of its own (44.1 kHz, a 64-voice pool with room
// for its voice record, an observer that grants every note, ten voices after the 'MrVc'
// property): "voices_per_core", how many voices one core renders in real time, in blocks of 64
// and 512, plain, with the quad oscillator, with doubling, and with both.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/LibraryInstrumentBench.h"
#include "dsp/instruments/analoguepoly/AnaloguePoly.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

namespace zorv::bench::library_analogue_poly {
namespace {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::AnaloguePoly;
using Vantor::Q6Z::AnaloguePoly::AnaloguePoly;

void renderPolyVoices(benchmark::State& state, bool quad, bool doubling) {
    constexpr int voices = 10;
    const auto frames = static_cast<int32_t>(state.range(0));
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    InstrumentBenchOwner owner(Q6Voice::kHeaderSize + sizeof(AnaloguePolyVoice) + 64);
    AnaloguePoly synth(&owner, &stream);
    synth.setObserver(new GrantingObserver());
    synth.setProperty(static_cast<uint64_t>(fourCharCode("MrVc")), nullptr, 0);
    synth.setParameter(10, quad ? 1.0f : 0.0f);
    synth.setParameter(3, doubling ? 1.0f : 0.0f);
    synth.setParameter(49, 0.5f); // LFO 1 on the pitch, as a played patch would have it
    synth.prepare(&stream);
    for (int v = 0; v < voices; ++v) {
        MidiEventRecord on;
        on.status = 0x10;
        on.data1 = static_cast<uint8_t>(48 + 3 * v);
        on.data2 = 100;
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

void BM_AnaloguePolyPlain(benchmark::State& state) {
    renderPolyVoices(state, false, false);
}
void BM_AnaloguePolyQuad(benchmark::State& state) {
    renderPolyVoices(state, true, false);
}
void BM_AnaloguePolyDoubling(benchmark::State& state) {
    renderPolyVoices(state, false, true);
}
void BM_AnaloguePolyQuadDoubling(benchmark::State& state) {
    renderPolyVoices(state, true, true);
}

BENCHMARK(BM_AnaloguePolyPlain)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_AnaloguePolyQuad)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_AnaloguePolyDoubling)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_AnaloguePolyQuadDoubling)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_analogue_poly

// The FM bass on a patch of its own (44.1 kHz, an observer that grants every note):
// "voices_per_core", how many real voices one core renders in real time, in blocks of 64 and 512,
// for every filter mode, without unison (six held notes: "Polyphony" "6") and with unison 6 (one
// note of six voices). "Polyphony" allows at most six groups, so at most six real voices hold at
// once. The ladder kernel alone: "ns_per_sample" in every mode at full resonance, in blocks of
// 64 and 512.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/BenchStereoBlocks.h"
#include "bench/LibraryInstrumentBench.h"
#include "dsp/parts/common/LadderFilter.h"
#include "dsp/instruments/fmbass/FMBass.h"
#include "dsp/instruments/fmbass/FMBassParameters.h"
#include "dsp/parts/midi/MidiEventRecord.h"

namespace zorv::bench::library_fm_bass {
namespace {

using namespace Vantor::Q6Z;
using Vantor::Q6Z::FMBass::FMBass;

class FmBassOwner : public xrDSP_Parent {};

// range(0): frames; range(1): filter mode; range(2): unison voices (1 = off, or 6).
void BM_FmBassVoices(benchmark::State& state) {
    using namespace Vantor::Q6Z::FMBass::FMBassParameters;
    const auto frames = static_cast<int32_t>(state.range(0));
    const auto mode = static_cast<int>(state.range(1));
    const bool unison = state.range(2) > 1;
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    FmBassOwner owner;
    FMBass bass(&owner, &stream);
    bass.setObserver(new GrantingObserver());
    bass.prepare(&stream);
    bass.setParameter(kFMode, typeOf(kFMode).indexToNormalised(mode));
    bass.setParameter(kFCutoff, 0.6f);
    bass.setParameter(kFReso, 0.5f);
    bass.setParameter(kPolyphony, 1.0f); // "6"
    if (unison) {
        bass.setParameter(kUnisonVoices, 1.0f);
        bass.setParameter(kUnison, 1.0f);
    }
    for (int v = 0; v < (unison ? 1 : 6); ++v) {
        MidiEventRecord on;
        on.status = 0x10;
        on.data1 = static_cast<uint8_t>(36 + 5 * v);
        on.data2 = 100;
        bass.processEvent(&on);
    }
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* out[2] = {left.data(), right.data()};
    uint64_t status = 0;
    bass.process(out, out, frames, &status, 0);
    const auto voices = static_cast<double>(bass.getInnerVoiceCount());
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        bass.process(out, out, frames, &status, 0);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["voices"] = voices;
    state.counters["voices_per_core"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frames * voices / 44100.0, benchmark::Counter::kIsRate);
}

// range(0): filter mode; range(1): frames per block (one setCutoff per block, as a voice's
// control period would).
void BM_FmBassLadderKernel(benchmark::State& state) {
    LadderFilter filter;
    filter.setMode(static_cast<int32_t>(state.range(0)));
    const auto frames = static_cast<int32_t>(state.range(1));
    std::vector<float> block(static_cast<size_t>(frames));
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (i % 100 < 50) ? 0.5f : -0.5f;
    float cutoff = 0.02f;
    for (auto _ : state) {
        cutoff = cutoff > 0.2f ? 0.02f : cutoff * 1.01f;
        filter.setCutoff(cutoff, 1.0f);
        for (float& x : block)
            x = filter.process(x) * 0.5f + (x > 0.0f ? -0.25f : 0.25f);
        benchmark::DoNotOptimize(block.data());
    }
    reportNsPerSample(state, frames);
}

void fmBassArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"frames", "mode", "unison"});
    for (int frames : {64, 512})
        for (int mode = 0; mode < LadderFilter::kModeCount; ++mode)
            for (int unison : {1, 6})
                b->Args({frames, mode, unison});
}

BENCHMARK(BM_FmBassVoices)->Apply(fmBassArguments);
BENCHMARK(BM_FmBassLadderKernel)
    ->ArgNames({"mode", "frames"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, LadderFilter::kModeCount - 1, 1), {64, 512}});

} // namespace
} // namespace zorv::bench::library_fm_bass

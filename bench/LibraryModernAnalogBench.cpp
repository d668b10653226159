// ModernAnalogV2's state: "ns_per_sample" of the per-voice filter section (one stereo sample
// through both filters, a control period every 32 samples) for each filter-1 mode (filter 2 on
// "Hybrid LP24") and each filter-2 mode (filter 1 on "Ladder LP24 "), at half resonance; and
// "ns_per_row" of setParameter over all 578 rows (the application of each row, its side effects
// included); "ns_per_sample" of each oscillator model of the bank (waveforms 9..19, model = range(0))
// through the voice oscillator at 48 kHz and oversampling 4 (the factor each model uses), and of the
// block path without voices at 48 and 96 kHz (the resampler), in 64- and 512-frame blocks.
#include <benchmark/benchmark.h>

#include <cmath>

#include "dsp/instruments/modernanalog/ModernAnalogFilters.h"
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"
#include "dsp/instruments/modernanalog/models/OscModelBank.h"

#include <vector>

namespace zorv::bench::library_modern_analog {
namespace {

using namespace Vantor::Q6Z;

// range(0): filter 1 mode; range(1): filter 2 mode.
void BM_ModernAnalogFilterSection(benchmark::State& state) {
    ModernAnalogFilterSection section;
    ModernFilterStart setup;
    setup.mode1 = static_cast<int32_t>(state.range(0));
    setup.mode2 = static_cast<int32_t>(state.range(1));
    setup.rate = 44100.0f;
    section.start(setup);
    ModernCutoffTerms terms;
    float phase = 0.0f;
    int64_t samples = 0;
    for (auto _ : state) {
        section.beginBlock(0.6f, 0.6f);
        for (int tick = 0; tick < 16; ++tick) {
            section.control(terms, terms, 0.5f, 0.5f, 0.3f, 0.2f, 0.5f);
            for (int i = 0; i < 32; ++i) {
                phase += 0.031f;
                if (phase > 3.1415927f)
                    phase -= 6.2831853f;
                section.bus[1] = 0.5f * phase;
                section.bus[2] = -0.5f * phase;
                section.process(0.7f, 0.7f);
            }
        }
        benchmark::DoNotOptimize(section.bus[20]);
        samples += 512;
    }
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(samples) * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModernAnalogFilterSection)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 17, 1), {0}})
    ->ArgsProduct({{0}, benchmark::CreateDenseRange(1, 11, 1)});

void BM_ModernAnalogSetParameter(benchmark::State& state) {
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    ModernAnalogV2 synth(nullptr, &stream);
    int64_t rows = 0;
    float v = 0.25f;
    for (auto _ : state) {
        for (int i = 0; i < ModernAnalogV2::kRowCount; ++i)
            synth.setParameter(i, v);
        v = v > 0.7f ? 0.25f : v + 0.125f;
        rows += ModernAnalogV2::kRowCount;
    }
    state.counters["ns_per_row"] =
        benchmark::Counter(static_cast<double>(rows) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModernAnalogSetParameter);

void BM_ModernAnalogOscillatorModel(benchmark::State& state) {
    OscModelBank bank;
    BlepOscillator oscillator;
    oscillator.setGenerator(&bank);
    oscillator.init(4, 9 + static_cast<int>(state.range(0)), 0, 0, false, 48000.0f, 0.0f, 220.0f, 1, false);
    oscillator.setShape(0.4f);
    BlepOutputs out;
    int64_t samples = 0;
    for (auto _ : state) {
        for (int i = 0; i < 512; ++i) {
            int syncIndex = -1;
            float syncPhase = 0.0f;
            const float* fm = nullptr;
            const float* ring = nullptr;
            oscillator.render(out, 220.0f, syncIndex, syncPhase, fm, ring);
        }
        benchmark::DoNotOptimize(out.main);
        samples += 512;
    }
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(samples) * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModernAnalogOscillatorModel)->DenseRange(0, 10, 1);

// range(0): host rate; range(1): block length.
void BM_ModernAnalogBlockPath(benchmark::State& state) {
    xrStreamInfo stream;
    stream.setSampleRate(static_cast<float>(state.range(0)));
    stream.blockSize = static_cast<int32_t>(state.range(1));
    ModernAnalogV2 synth(nullptr, &stream);
    const int frames = static_cast<int>(state.range(1));
    std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
    float* outs[2] = {l.data(), r.data()};
    int64_t samples = 0;
    for (auto _ : state) {
        synth.feedTail(0, 0.5f, 0.5f);
        uint64_t status = 0;
        synth.process(outs, outs, frames, &status, 0);
        benchmark::DoNotOptimize(l[0]);
        samples += frames;
    }
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(samples) * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModernAnalogBlockPath)->ArgsProduct({{48000, 96000}, {64, 512}});

} // namespace
} // namespace zorv::bench::library_modern_analog

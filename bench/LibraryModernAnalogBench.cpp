// ModernAnalogV2's state: "ns_per_sample" of the per-voice filter section (one stereo sample
// through both filters, a control period every 32 samples) for each filter-1 mode (filter 2 on
// "Hybrid LP24") and each filter-2 mode (filter 1 on "Ladder LP24 "), at half resonance; and
// "ns_per_row" of setParameter over all 578 rows (the application of each row, its side effects
// included); "ns_per_sample" of each oscillator model of the bank (waveforms 9..19, model = range(0))
// through the voice oscillator at 48 kHz and oversampling 4 (the factor each model uses), and of the
// block path without voices at 48 and 96 kHz (the resampler), in 64- and 512-frame blocks; and
// with voices: "ns_per_voice_sample" of sounding voices (range(0): 0 a plain saw at 48 kHz, 1 two
// "Physical" models at oversampling 4 with unison 10 and both filters, 2 the plain saw at 96 kHz
// through the resampler; range(1): block length 64 or 512) with "voices_per_core" the voices one
// core renders in real time, and "ns_per_note_on" of a note start (voice start included).
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/LibraryInstrumentBench.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/instruments/modernanalog/ModernAnalogFilters.h"
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"
#include "dsp/instruments/modernanalog/models/OscModelBank.h"

#include <vector>

namespace zorv::bench::library_modern_analog {
namespace {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::ModernAnalog;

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

MidiEventRecord modernBenchNote(int note) {
    MidiEventRecord e;
    e.status = 0x10;
    e.data1 = static_cast<uint8_t>(note);
    e.data2 = 100;
    e.gain = 1.0f;
    return e;
}

// Sets option `index` of a list row with `count` options.
void modernBenchOption(ModernAnalogV2& synth, int row, int index, int count) {
    synth.setParameter(row, static_cast<float>(index) / static_cast<float>(count - 1));
}

void modernBenchSetUp(ModernAnalogV2& synth, int64_t kind) {
    namespace R = ModernAnalogRows;
    if (kind != 1)
        return;
    modernBenchOption(synth, R::kShape1, 14, 20); // "Physical"
    modernBenchOption(synth, R::kShape2, 14, 20);
    synth.setParameter(R::kLevel2, 0.7f);
    modernBenchOption(synth, R::kOversampling, 3, 4); // 4x
    synth.setParameter(R::kUnison, 1.0f);
    modernBenchOption(synth, R::kUnisonVoices, 8, 10); // 10
    synth.setParameter(R::kFilter1Cutoff, 0.6f);
    synth.setParameter(R::kFilter1Reso, 0.4f);
    synth.setParameter(R::kFilter2Cutoff, 0.7f);
    synth.setParameter(R::kFilter1Post, 0.7f);
}

// range(0): 0 saw 48 kHz, 1 physical ×4 unison 10, 2 saw 96 kHz; range(1): block length.
void BM_ModernAnalogVoices(benchmark::State& state) {
    const float rate = state.range(0) == 2 ? 96000.0f : 48000.0f;
    const int frames = static_cast<int>(state.range(1));
    zorv::bench::InstrumentBenchOwner owner(1024);
    xrStreamInfo stream;
    stream.setSampleRate(rate);
    stream.blockSize = frames;
    ModernAnalogV2 synth(&owner, &stream);
    synth.setObserver(new zorv::bench::GrantingObserver);
    synth.prepare(&stream);
    modernBenchSetUp(synth, state.range(0));
    std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
    float* outs[2] = {l.data(), r.data()};
    uint64_t status = 0;
    synth.process(outs, outs, frames, &status, 0); // the layout change drops voices once
    const int notes = state.range(0) == 1 ? 1 : 10;
    for (int n = 0; n < notes; ++n) {
        const MidiEventRecord e = modernBenchNote(48 + 3 * n);
        synth.processEvent(&e);
    }
    const int voices = synth.getNumVoices();
    int64_t samples = 0;
    for (auto _ : state) {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        synth.process(outs, outs, frames, &status, 0);
        benchmark::DoNotOptimize(l[0]);
        samples += frames;
    }
    const double voiceSamples = static_cast<double>(samples) * voices;
    state.counters["voices"] = voices;
    state.counters["ns_per_voice_sample"] =
        benchmark::Counter(voiceSamples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Host samples a voice costs per second of one core, against the host rate.
    state.counters["voices_per_core"] = benchmark::Counter(voiceSamples / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModernAnalogVoices)->ArgsProduct({{0, 1, 2}, {64, 512}});

void BM_ModernAnalogNoteOn(benchmark::State& state) {
    zorv::bench::InstrumentBenchOwner owner(1024);
    xrStreamInfo stream;
    stream.setSampleRate(48000.0f);
    stream.blockSize = 512;
    ModernAnalogV2 synth(&owner, &stream);
    synth.setObserver(new zorv::bench::GrantingObserver);
    synth.prepare(&stream);
    int64_t starts = 0;
    int note = 40;
    for (auto _ : state) {
        const MidiEventRecord e = modernBenchNote(note);
        note = note >= 90 ? 40 : note + 1;
        synth.processEvent(&e); // steals at the voice limit of 10
        ++starts;
    }
    state.counters["ns_per_note_on"] = benchmark::Counter(static_cast<double>(starts) * 1e-9,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModernAnalogNoteOn);

} // namespace
} // namespace zorv::bench::library_modern_analog

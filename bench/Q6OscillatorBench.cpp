// The library's band-limited oscillators and instrument modulators, one output sample at a time:
// nanoseconds per sample ("ns_per_sample"; the library prints an inverted rate with the suffix
// "s", read it as ns). The step oscillator per oversampling factor for a ramp (type 0), the
// ramp-plus-pulse (3) and the four-times gated ramp (8 is the sine; 6 the busiest stepped shape),
// then with exponential FM from a second oscillator and as a hard-synced slave; the morph, unison
// and sync-noise impulse oscillators; the LFO and the curve modulator.
#include <benchmark/benchmark.h>

#include "dsp/parts/mod/BlepOscillator.h"
#include "dsp/parts/mod/CurveModulator.h"
#include "dsp/parts/mod/ImpulseOscillators.h"
#include "dsp/parts/mod/SyncLfo.h"

namespace zorv::bench::q6_oscillators {
namespace {

using namespace Vantor::Q6Z;

void setRate(benchmark::State& state) {
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BlepOscillator(benchmark::State& state) {
    BlepOscillator osc;
    osc.init(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0, 0, false, 48000.0f, 0.0f, 0.0f, 1,
             false);
    osc.setShape(0.4f);
    BlepOutputs out;
    for (auto _ : state) {
        int syncIndex = -1;
        float syncPhase = 0.0f;
        const float* fm = nullptr;
        const float* ring = nullptr;
        osc.render(out, 220.0f, syncIndex, syncPhase, fm, ring);
        benchmark::DoNotOptimize(out.main);
    }
    setRate(state);
}

void BM_BlepOscillatorFmAndSync(benchmark::State& state) {
    const int factor = static_cast<int>(state.range(0));
    BlepOscillator modulator, carrier;
    modulator.init(factor, 8, 0, 0, false, 48000.0f, 0.0f, 0.0f, 1, false);
    carrier.init(factor, 0, 0, 2, false, 48000.0f, 0.0f, 0.0f, 1, false);
    carrier.setFmDepth(0.4f);
    carrier.setSyncThreshold(0.2f);
    BlepOutputs out;
    for (auto _ : state) {
        int syncIndex = -1;
        float syncPhase = 0.0f;
        const float* fm = nullptr;
        const float* ring = nullptr;
        modulator.render(out, 110.0f, syncIndex, syncPhase, fm, ring);
        carrier.render(out, 330.0f, syncIndex, syncPhase, fm, ring);
        benchmark::DoNotOptimize(out.main);
    }
    setRate(state);
}

void BM_MorphOscillator(benchmark::State& state) {
    MorphOscillator osc;
    osc.setShape(0.6f);
    float sync = 0.0f;
    for (auto _ : state)
        benchmark::DoNotOptimize(osc.process(0.0046f, &sync));
    setRate(state);
}

void BM_UnisonMorphOscillator(benchmark::State& state) {
    UnisonMorphOscillator osc;
    osc.init(48000.0f);
    osc.setShape(0.6f);
    float sync = 0.0f;
    for (auto _ : state)
        benchmark::DoNotOptimize(osc.process(0.0046f, 0.00462f, 0.00458f, 0.00465f, 0.00455f, &sync));
    setRate(state);
}

void BM_SyncNoiseOscillator(benchmark::State& state) {
    MorphOscillator master;
    SyncNoiseOscillator slave;
    slave.setShape(-0.3f);
    slave.setNoiseRate(0.3f);
    float sync = 0.0f;
    for (auto _ : state) {
        master.process(0.0046f, &sync);
        benchmark::DoNotOptimize(slave.process(0.0071f, 0.2f, sync, 0.0046f, true));
    }
    setRate(state);
}

void BM_SyncLfo(benchmark::State& state) {
    SyncLfo settings;
    settings.setParameter(SyncLfo::kRate, 0.7f);
    settings.setParameter(SyncLfo::kFade, 0.8f);
    SyncLfoVoice voice;
    voice.startVoice(settings, true, false, 48000.0f, 120.0f, 0.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(voice.next(0.0f, 120.0f));
    setRate(state);
}

void BM_CurveModulator(benchmark::State& state) {
    CurveModulator settings;
    settings.setParameter(CurveModulator::kRate, 0.9f);
    settings.setParameter(CurveModulator::kRandomness, 0.5f);
    settings.setParameter(CurveModulator::kSmoothing, 0.5f);
    settings.setParameter(CurveModulator::kDecay, 0.5f);
    CurveModulatorVoice voice;
    voice.startVoice(settings, 0, false, 48000.0f, 120.0f, 0.0f);
    double position = 0.0;
    for (auto _ : state) {
        position += 1.0 / 24000.0;
        benchmark::DoNotOptimize(voice.next(position, 120.0f));
    }
    setRate(state);
}

} // namespace

BENCHMARK(BM_BlepOscillator)->ArgsProduct({{1, 2, 4}, {0, 3, 6}});
BENCHMARK(BM_BlepOscillatorFmAndSync)->Arg(1)->Arg(4);
BENCHMARK(BM_MorphOscillator);
BENCHMARK(BM_UnisonMorphOscillator);
BENCHMARK(BM_SyncNoiseOscillator);
BENCHMARK(BM_SyncLfo);
BENCHMARK(BM_CurveModulator);

} // namespace zorv::bench::q6_oscillators

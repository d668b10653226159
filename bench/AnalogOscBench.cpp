// Analog-model oscillators: how many voices one core renders in real time at 44.1 kHz for the
// six Quillaven kernels (cubic / quintic shaper x 1, 2, 4 sub-steps) and for the Tolv-K voice,
// in blocks of 64 and 512 samples ("voices_per_core": seconds of voice audio per second of
// processor time); the plucks' patch with its voices one by one and side by side; the share of a
// Quillaven render spent on the noise's draws from the shared random state; and nanoseconds per
// sample of each scalar Garrow filter.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/BenchVoices.h"
#include "dsp/core/va_filters/GarrowBremenFilter.h"
#include "engine/modules/oscillators/QuillavenCore.h"
#include "engine/modules/oscillators/QuillavenVoice.h"
#include "engine/modules/oscillators/TolvKVoice.h"

namespace zorv::bench::analog_osc {
namespace {

using Dvk::Osc::QuillavenOsc;
using Dvk::Osc::TolvKOsc;

constexpr double kSampleRate = zorv::bench::kVoiceRate;

template <typename Module>
void renderVoices(benchmark::State& state, Module& osc, int block) {
    auto voices = zorv::bench::startHeldVoices(osc, 36, 3);
    zorv::bench::StereoBlock out(block);
    float** outputs = out.outputs;
    for (auto _ : state) {
        for (auto& voice : voices) voice->render(nullptr, outputs, 0, block);
        benchmark::DoNotOptimize(out.left.data());
        benchmark::ClobberMemory();
    }
    zorv::bench::reportVoicesPerCore(state, block);
}

// Arguments: hiq (0/1), oversampleAmount (0..2), noise colour (0..2, 3 none), block size.
void BM_QuillavenVoices(benchmark::State& state) {
    QuillavenOsc osc(nullptr, "bench");
    osc.start();
    osc.getQuillavenSettings().hiq.store(state.range(0) != 0);
    osc.getQuillavenSettings().oversampleAmount.store(state.range(1));
    osc.setParameter(QuillavenOsc::kSawLevel1, 0.5f);
    osc.setParameter(QuillavenOsc::kOsc2Out, 0.5f);
    osc.setParameter(QuillavenOsc::kFm, 0.2f);
    osc.setParameter(QuillavenOsc::kCutoff1, 0.8f);
    osc.setParameter(QuillavenOsc::kRes1, 0.3f);
    osc.setParameter(QuillavenOsc::kPreFilterNoise, 0.1f);
    osc.setParameter(QuillavenOsc::kNoiseColor, static_cast<float>(state.range(2)) * 0.5f);
    renderVoices(state, osc, static_cast<int>(state.range(3)));
}

void quillavenArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"hiq", "os", "noise", "block"});
    for (int hiq = 0; hiq < 2; ++hiq)
        for (int os = 0; os < 3; ++os)
            for (int block : {64, 512}) b->Args({hiq, os, 1, block});
    // The noise share: the same kernel with white, pink, red and no draws.
    for (int noise : {0, 2, 3}) b->Args({0, 0, noise, 512});
}
BENCHMARK(BM_QuillavenVoices)->Apply(quillavenArgs);

// The factory plucks' patch (a square and a 0.6 saw through the saturating filter, no noise):
// the held voices rendered one by one (grouped 0) or side by side, four to a vector (1: the
// renderGroup a layer's notes take). Arguments: hiq, oversampleAmount, grouped, block size.
void BM_QuillavenGroup(benchmark::State& state) {
    QuillavenOsc osc(nullptr, "bench");
    osc.start();
    osc.getQuillavenSettings().hiq.store(state.range(0) != 0);
    osc.getQuillavenSettings().oversampleAmount.store(state.range(1));
    osc.setParameter(QuillavenOsc::kSawLevel2, 1.0f);
    osc.setParameter(QuillavenOsc::kOsc2Out, 0.6f);
    osc.setParameter(QuillavenOsc::kCutoff1, 0.82f);
    osc.setParameter(QuillavenOsc::kRes1, 0.2f);
    auto voices = zorv::bench::startHeldVoices(osc, 36, 3);
    const int block = static_cast<int>(state.range(3));
    zorv::bench::StereoBlock out(block);
    float** outputs = out.outputs;
    std::vector<Dvk::DvkPlugin::DvkVoice*> members;
    std::vector<float* const*> channels;
    for (auto& voice : voices) {
        members.push_back(voice.get());
        channels.push_back(outputs);
    }
    const bool grouped = state.range(2) != 0;
    for (auto _ : state) {
        if (grouped)
            members[0]->renderGroup(members.data(), channels.data(), static_cast<int32_t>(members.size()), block);
        else
            for (auto& voice : voices) voice->render(nullptr, outputs, 0, block);
        benchmark::DoNotOptimize(out.left.data());
        benchmark::ClobberMemory();
    }
    zorv::bench::reportVoicesPerCore(state, block);
}

void quillavenGroupArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"hiq", "os", "grouped", "block"});
    for (int grouped = 0; grouped < 2; ++grouped) {
        b->Args({1, 1, grouped, 64}); // the plucks' kernel
        b->Args({0, 0, grouped, 64});
    }
}
BENCHMARK(BM_QuillavenGroup)->Apply(quillavenGroupArgs);

void BM_QuillavenNoiseDraws(benchmark::State& state) {
    Dvk::Osc::Quillaven::NoiseState noise;
    const int colour = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(Dvk::Osc::Quillaven::nextNoise(noise, colour));
}
BENCHMARK(BM_QuillavenNoiseDraws)->Arg(0)->Arg(1)->Arg(2);

void BM_TolvKVoices(benchmark::State& state) {
    TolvKOsc osc(nullptr, "bench");
    osc.start();
    for (int k = 0; k < TolvKOsc::kLanes; ++k) {
        osc.setParameter(TolvKOsc::kShape1 + k, 0.2f * static_cast<float>(k + 1));
        osc.setParameter(TolvKOsc::kLevel1 + k, 0.25f);
    }
    renderVoices(state, osc, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_TolvKVoices)->Arg(64)->Arg(512);

// Nanoseconds per sample of each scalar filter (selector type 0..13 picks it; limiter off).
void BM_GarrowScalarFilter(benchmark::State& state) {
    Garrow::BremenFilter filter;
    filter.reset(kSampleRate);
    Garrow::VAFilterSettings settings;
    settings.type = static_cast<int>(state.range(0));
    settings.cutoff = 1500.0;
    settings.q = 4.0;
    settings.nonlinear = true;
    settings.limiter = false;
    filter.setParameters(settings);
    double x = 0.1;
    for (auto _ : state) {
        x = -x;
        benchmark::DoNotOptimize(filter.processSample(x));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GarrowScalarFilter)->ArgName("type")->Arg(0)->Arg(3)->Arg(7)->Arg(12)->Arg(13);

} // namespace
} // namespace zorv::bench::analog_osc

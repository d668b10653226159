// The saturation filter's kernels and effect and the DJ reverb (44.1 kHz, 120 bpm): nanoseconds
// per sample ("ns_per_sample", see BenchStereoBlocks.h) in blocks of 64 and 512 over a stereo
// sine block. Kernels: one channel per sample, "LP4" and "HP1_AP3" with each distortion type
// (the second argument), the DCF kernel and the VCF kernel's full step. Effects: the saturation
// filter at its defaults with drive, the DJ reverb engaged at full depth in "Classic 1",
// "Reverse" and "Rise" (which runs its build-up and replay).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "bench/LibraryEffectBench.h"
#include "dsp/effects/dj/DJReverb.h"
#include "dsp/effects/saturation/SaturationDcfKernel.h"
#include "dsp/effects/saturation/SaturationFilter.h"
#include "dsp/effects/saturation/SaturationVcfKernel.h"

namespace zorv::bench::library_saturation_dj {
namespace {

using namespace Vantor::Q6Z;

// args: frames, distortion type, response (0 "LP4", 22 "HP1_AP3").
template <class Kernel>
void renderKernel(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Kernel k;
    k.mode = static_cast<int>(state.range(2));
    k.distortion = static_cast<int>(state.range(1));
    k.setAmount(0.5f);
    k.setCutoff(0.001f);
    k.setResonance(0.7f);
    k.prepare(1.0f / 44100.0f);
    const StereoSineBlock source(frames);
    float sink = 0.0f;
    for (auto _ : state) {
        k.applySettings();
        k.setupDistortion();
        for (const float x : source.left)
            sink += k.process(x);
        benchmark::DoNotOptimize(sink);
    }
    // One channel: report per channel sample.
    reportNsPerSample(state, frames);
}

void BM_SaturationDcfKernel(benchmark::State& state) {
    renderKernel<SaturationDcfKernel>(state);
}
void BM_SaturationVcfKernel(benchmark::State& state) {
    renderKernel<SaturationVcfKernel>(state);
}
void BM_SaturationFilter(benchmark::State& state) {
    renderLibraryEffect<SaturationFilter>(state, {{SaturationFilter::kDistortionGain, 0.6f}});
}
float djMode(int m) {
    return static_cast<float>(m) / 9.0f;
}
void BM_DJReverbClassic1(benchmark::State& state) {
    renderLibraryEffect<DJReverb>(state, {{DJReverbParameters::kMode, djMode(DJReverbParameters::kClassic1)},
                                          {DJReverbParameters::kOn, 1.0f},
                                          {DJReverbParameters::kDepth, 1.0f}});
}
void BM_DJReverbReverse(benchmark::State& state) {
    renderLibraryEffect<DJReverb>(state, {{DJReverbParameters::kMode, djMode(DJReverbParameters::kReverse)},
                                          {DJReverbParameters::kOn, 1.0f},
                                          {DJReverbParameters::kDepth, 1.0f}});
}
void BM_DJReverbRise(benchmark::State& state) {
    renderLibraryEffect<DJReverb>(state, {{DJReverbParameters::kMode, djMode(DJReverbParameters::kRise)},
                                          {DJReverbParameters::kOn, 1.0f},
                                          {DJReverbParameters::kDepth, 1.0f}});
}

void kernelArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"frames", "type", "response"});
    for (const int64_t frames : {64, 512})
        for (int64_t type = 0; type < 6; ++type)
            for (const int64_t response : {0, 22})
                b->Args({frames, type, response});
}

BENCHMARK(BM_SaturationDcfKernel)->Apply(kernelArguments);
BENCHMARK(BM_SaturationVcfKernel)->Apply(kernelArguments);
BENCHMARK(BM_SaturationFilter)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_DJReverbClassic1)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_DJReverbReverse)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_DJReverbRise)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_saturation_dj

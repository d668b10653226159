// The DSP library's shared kernels, single-threaded at 44.1 kHz:
// - PitchTracker::findPeriod on one analysis (window 1024, lags 20..400), time per call;
// - OverlapFFT (2048 samples, 4 frames, spectrum unchanged) in blocks of 512, nanoseconds per
//   sample ("ns_per_sample"; the library prints an inverted rate with the suffix "s", read it as ns);
// - SmoothedBiquad::processStereoSmoothed (a peak gliding to its target), nanoseconds per stereo
//   sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/core/base/PitchTracker.h"
#include "dsp/core/helpers/OverlapFFT.h"
#include "dsp/core/helpers/SmoothedBiquad.h"

namespace {

// The phase is computed in double from the sample index and only the result is narrowed, so a
// fractional period such as 137.3 samples gathers no rounding drift along the buffer.
std::vector<float> sine(size_t n, double period) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(std::sin(6.283185307179586 * static_cast<double>(i) / period));
    return x;
}

void BM_PitchTrackerFindPeriod(benchmark::State& state) {
    Vantor::Q6Z::PitchTracker tracker;
    tracker.setup(1024, 400);
    // The period of 137.3 samples lies inside the searched lags 20..400 and between two whole
    // lags, 137 and 138.
    const auto input = sine(1024 + 399, 137.3);
    float clarity = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tracker.findPeriod(input.data(), 20, 400, &clarity));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PitchTrackerFindPeriod);

class UnchangedSpectrum : public Vantor::Q6Z::OverlapFFT {
public:
    // Leaves the spectrum as it came, so the timing covers the work around this hook. Handing the
    // pointer to DoNotOptimize makes the compiler treat it as used.
    void processSpectrum(float* buffer, int) noexcept override { benchmark::DoNotOptimize(buffer); }
};

void BM_OverlapFFT(benchmark::State& state) {
    UnchangedSpectrum frame;
    frame.setup(2048, 4);
    const int block = 512;
    auto input = sine(static_cast<size_t>(block), 100.0);
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* in[] = {input.data()};
    float* out[] = {left.data(), right.data()};
    for (auto _ : state) {
        frame.process(in, out, block, 0);
        benchmark::ClobberMemory();
    }
    // The factor 1e-9 makes the inverted rate read in nanoseconds: 1000 iterations of 512 samples
    // in 5.12 ms give 5.12e-4 / 5.12e-3 s = 0.1, inverted 10 ns per sample.
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * block * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OverlapFFT);

void BM_SmoothedBiquadStereo(benchmark::State& state) {
    Vantor::Q6Z::SmoothedBiquad section;
    // One peak is set first and then a second with other values, which gives the section a
    // distance to glide. Both calls come before the loop, so the filter's state carries over from
    // one iteration to the next.
    section.setPeak(true, 500.0f, 2.0f, 1.0f, 1.0f, 44100.0f);
    section.setPeak(false, 3000.0f, 0.5f, 2.0f, 1.0f, 44100.0f);
    const int block = 512;
    const auto inL = sine(static_cast<size_t>(block), 90.0);
    const auto inR = sine(static_cast<size_t>(block), 130.0);
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    for (auto _ : state) {
        for (size_t i = 0; i < static_cast<size_t>(block); ++i)
            section.processStereoSmoothed(&outL[i], &outR[i], inL[i], inR[i]);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * block * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SmoothedBiquadStereo);

} // namespace

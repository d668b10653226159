// Memory sample player voices: how many voices one core renders in real time at 44.1 kHz for
// each reader family (one-shot, loop, crossfaded loop, ping-pong) with mono and stereo samples,
// in blocks of 64 and 512 samples ("voices_per_core": seconds of voice audio rendered per second
// of processor time); and one pitch detection over the detector's whole window of 65,536 frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSineSample.h"
#include "bench/BenchVoices.h"
#include "dsp/core/kernels/WaveletPitchDetector.h"
#include "engine/modules/oscillators/MemorySamplePlayerOsc.h"
#include "engine/modules/oscillators/MemorySamplePlayerVoice.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampledata/SampleMetaDataRegistry.h"

namespace zorv::bench::memory_sample_player {
namespace {

using Dvk::Osc::MemorySamplePlayerOsc;


Dvk::InMemorySampleData::Ptr sineData(int channels) {
    return zorv::bench::sineSample(channels, "sine");
}

// Arguments: family (0 one-shot, 1 loop, 2 crossfaded loop, 3 ping-pong), channels, block.
void BM_MemorySamplePlayerVoices(benchmark::State& state) {
    const int family = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    const int block = static_cast<int>(state.range(2));

    MemorySamplePlayerOsc osc(nullptr, "bench");
    osc.start();
    osc.setParameter(MemorySamplePlayerOsc::kLoopMode, family == 0 ? 1.0f : (family == 3 ? 0.5f : 0.0f));
    osc.setParameter(MemorySamplePlayerOsc::kLoopStart, 0.2f);
    osc.setParameter(MemorySamplePlayerOsc::kLoopEnd, 0.3f);
    osc.setParameter(MemorySamplePlayerOsc::kLoopCrossfade, family == 2 ? 0.5f : 0.0f);
    osc.installSample(sineData(channels), MemorySamplePlayerOsc::kKeepPitch, false);

    auto voices = zorv::bench::startHeldVoices(osc, 48, 1);
    zorv::bench::StereoBlock out(block);
    float** outputs = out.outputs;

    for (auto _ : state) {
        for (auto& voice : voices) {
            if (!voice->render(nullptr, outputs, 0, block)) {
                // A one-shot note reached the end: start it again (outside the timing).
                state.PauseTiming();
                voice->start();
                voice->noteOn(0, voice->note, 100);
                voice->setTrackedNote(static_cast<float>(voice->note));
                state.ResumeTiming();
            }
        }
        benchmark::DoNotOptimize(out.left.data());
        benchmark::ClobberMemory();
    }
    zorv::bench::reportVoicesPerCore(state, block);
}

void readerArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"family", "channels", "block"});
    for (int family = 0; family < 4; ++family)
        for (int channels : {1, 2})
            for (int block : {64, 512})
                b->Args({family, channels, block});
}
BENCHMARK(BM_MemorySamplePlayerVoices)->Apply(readerArgs);

// One detection over a whole window (a 110 Hz tone with a few harmonics).
void BM_WaveletPitchDetection(benchmark::State& state) {
    const int n = Halvern::Dsp::WaveletPitchDetector::kDefaultMaxFrames;
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * M_PI * 110.0 * i / 44100.0;
        x[static_cast<size_t>(i)] = 0.5 * std::sin(t) + 0.2 * std::sin(2.0 * t) + 0.1 * std::sin(3.0 * t);
    }
    Halvern::Dsp::WaveletPitchDetector detector;
    for (auto _ : state)
        benchmark::DoNotOptimize(detector.detect(x.data(), n, 44100.0));
}
BENCHMARK(BM_WaveletPitchDetection)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zorv::bench::memory_sample_player

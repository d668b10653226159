// The library's granular synth on a patch of its own (44.1 kHz, an observer that grants every
// note, "Poly"): "voices_per_core", how many voices one core renders in real time, with 32
// voices, in blocks of 64 and 512. Classic mode keeps 127 grains live in every voice (a synced
// interval at tempo 0 starts a grain every sample until the limit, grains last 1.5 s);
// Oscillator mode plays its one self-restarting grain. The sample is four seconds of noise
// written to a temporary folder: long enough that the grains (from about a tenth of the way in,
// at up to twice the rate) end by their length, not by running off the sample (with a one-second
// file most ended early and stayed unreplaced while the full list waited for its first grain,
// so the grains live varied with the length of the run). "grains": the grains live, averaged
// over the timed blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/LibraryInstrumentBench.h"
#include "dsp/parts/content/WavWriter.h"
#include "dsp/instruments/granular/GranularSynth.h"
#include "dsp/parts/midi/MidiEventRecord.h"

#include <unistd.h>

namespace zorv::bench::library_granular {
namespace {

using namespace Vantor::Q6Z;
namespace Rows = Granular::GranularRows;

// A temporary folder holding "bench.wav", removed at exit.
const std::string& granularBenchFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/zorv-granular-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        const std::string path = made != nullptr ? made : "/tmp";
        std::mt19937 random(3);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        std::vector<float> noise(4 * 44100);
        for (float& v : noise)
            v = uniform(random);
        {
            WavWriter writer((path + "/bench.wav").c_str(), 44100, 32, 1);
            writer.writeData32(noise.data(), static_cast<int>(noise.size()));
        }
        static const std::string removal = path;
        std::atexit([] {
            ::unlink((removal + "/bench.wav").c_str());
            ::rmdir(removal.c_str());
        });
        return path;
    }();
    return folder;
}

void renderGranularVoices(benchmark::State& state, bool oscillator) {
    constexpr int voices = 32;
    const auto frames = static_cast<int32_t>(state.range(0));
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    stream.setTempo(0.0);
    InstrumentBenchOwner owner;
    Granular::GranularSynth synth(&owner, &stream);
    synth.setObserver(new GrantingObserver());
    const std::string& folder = granularBenchFolder();
    synth.setProperty(Granular::GranularSynth::kContentFolderProperty, folder.c_str(),
                      static_cast<int64_t>(folder.size()));
    synth.prepare(&stream);
    synth.setProperty(Granular::GranularSynth::kSampleProperty, "bench.wav", 9);
    synth.setParameter(Rows::kPolyphony, 1.0f); // "Poly"
    synth.setParameter(Rows::kPlaybackMode, oscillator ? 1.0f : 0.0f);
    synth.setParameter(Rows::kGrainSync, 1.0f);
    synth.setParameter(Rows::kGrainLength, 1.0f);
    synth.setParameter(Rows::kNoiseLevel, 0.2f);
    synth.idle();
    for (int v = 0; v < voices; ++v) {
        MidiEventRecord on;
        on.status = 0x10;
        on.data1 = static_cast<uint8_t>(40 + v);
        on.data2 = 100;
        synth.processEvent(&on);
    }
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* out[2] = {left.data(), right.data()};
    // The grains build up to their limit before the timing starts.
    for (int done = 0; done < 256; done += frames) {
        uint64_t status = 0;
        synth.process(out, out, frames, &status, 0);
    }
    const auto liveGrains = [&synth] {
        int64_t grains = 0;
        for (std::size_t i = 0; i < synth.getActiveVoiceCount(); ++i)
            grains +=
                static_cast<const Granular::GranularVoice*>(synth.getActiveVoice(i))->getScheduler().grainCount();
        return grains;
    };
    int64_t grainSum = 0;
    for (auto _ : state) {
        uint64_t status = 0;
        synth.process(out, out, frames, &status, 0);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        grainSum += liveGrains();
    }
    state.counters["grains"] =
        static_cast<double>(grainSum) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["voices_per_core"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frames * voices / 44100.0, benchmark::Counter::kIsRate);
}

void BM_GranularClassic127Grains(benchmark::State& state) {
    renderGranularVoices(state, false);
}
void BM_GranularOscillator(benchmark::State& state) {
    renderGranularVoices(state, true);
}

BENCHMARK(BM_GranularClassic127Grains)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_GranularOscillator)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_granular

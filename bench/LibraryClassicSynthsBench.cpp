// The library's classic synths on a patch of their own (44.1 kHz, a 64-voice pool of 3 KB
// voices): "voices_per_core", how many voices one core renders in real time, in blocks of 64
// and 512. The sampler plays 16 held notes of a stereo sample (notes that reach the sample's end
// start again); the analogue synth 16 held notes at its defaults through the LP24 filter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "bench/LibraryInstrumentBench.h"
#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/content/WavWriter.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/instruments/synth/Sampler.h"
#include "dsp/instruments/synth/SuperAnalog.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

namespace zorv::bench::library_classic_synths {
namespace {

using namespace Vantor::Q6Z;

// A 16-bit stereo tone of two seconds, written once.
const char* classicBenchSamplePath() {
    static const char* path = [] {
        static char name[] = "/tmp/zorv-bench-classic-XXXXXX.wav";
        const int fd = mkstemps(name, 4);
        if (fd >= 0)
            close(fd);
        WavWriter writer(name, 44100, 16, 2);
        std::vector<int16_t> frames(2 * 88200);
        for (size_t i = 0; i < frames.size() / 2; ++i) {
            const double t = static_cast<double>(i) / 44100.0;
            frames[2 * i] = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * 220.0 * t));
            frames[2 * i + 1] = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * 330.0 * t));
        }
        writer.writeData16(frames.data(), static_cast<int>(frames.size())); // count in samples
        std::atexit([] { unlink(name); });
        return name;
    }();
    return path;
}

template <class Instrument>
void prepareClassic(Instrument& instrument) {
    instrument.setParameter(3 + 27, 0.1112f); // "Filter Mode" LP24
}
template <>
void prepareClassic<Sampler>(Sampler& instrument) {
    instrument.setParameter(3 + 27, 0.1112f);
    const char* path = classicBenchSamplePath();
    instrument.setProperty(195, path, static_cast<int64_t>(std::strlen(path) + 1));
}

template <class Instrument>
void startNotes(Instrument& instrument, int voices) {
    for (int v = instrument.getNumVoices(); v < voices; ++v) {
        MidiEventRecord on;
        on.status = 0x10;
        on.data1 = static_cast<uint8_t>(48 + v);
        on.data2 = 100;
        instrument.processEvent(&on);
    }
}

template <class Instrument>
void renderClassicVoices(benchmark::State& state, int voices) {
    const auto frames = static_cast<int32_t>(state.range(0));
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    InstrumentBenchOwner owner(3072);
    Instrument instrument(&owner, &stream);
    prepareClassic(instrument);
    instrument.prepare(&stream);
    startNotes(instrument, voices);
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* out[2] = {left.data(), right.data()};
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        uint64_t status = 0;
        instrument.process(out, out, frames, &status, 0);
        if (instrument.getNumVoices() < voices)
            startNotes(instrument, voices);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["voices_per_core"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frames * voices / 44100.0, benchmark::Counter::kIsRate);
}

void BM_ClassicSampler16(benchmark::State& state) {
    renderClassicVoices<Sampler>(state, 16);
}
void BM_ClassicSuperAnalog16(benchmark::State& state) {
    renderClassicVoices<SuperAnalog>(state, 16);
}

BENCHMARK(BM_ClassicSampler16)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_ClassicSuperAnalog16)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_classic_synths

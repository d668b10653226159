// The library's small instruments on a patch of their own (44.1 kHz, a 64-voice pool, an
// observer that grants every note): "voices_per_core", how many voices one core renders in real
// time, in blocks of 64 and 512. The test synth and the FM synth play 16 held notes (the FM
// synth at its defaults: both modulators on); the physical model 16 held strings excited by a
// generated noise burst; the bassline, monophonic, one held note.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

#include "bench/LibraryInstrumentBench.h"
#include "dsp/instruments/bassline/VintageBassline.h"
#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/content/WavWriter.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/instruments/small/FMSynth.h"
#include "dsp/instruments/small/PhysicalModel.h"
#include "dsp/instruments/small/TestSynth.h"
#include "dsp/instruments/small/VocalCords.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

namespace zorv::bench::library_small_instruments {
namespace {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::Small;
using Vantor::Q6Z::Bassline::VintageBassline;

// A 16-bit mono noise burst for the physical model's excitation, written once.
const char* benchExcitationPath() {
    static const char* path = [] {
        static char name[] = "/tmp/zorv-bench-excitation-XXXXXX.wav";
        const int fd = mkstemps(name, 4);
        if (fd >= 0)
            close(fd);
        WavWriter writer(name, 44100, 16, 1);
        std::vector<int16_t> burst(2000);
        uint32_t seed = 12345;
        for (size_t i = 0; i < burst.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
            burst[i] = static_cast<int16_t>(20000.0f * noise * std::exp(-static_cast<float>(i) / 300.0f));
        }
        writer.writeData16(burst.data(), static_cast<int>(burst.size()));
        std::atexit([] { unlink(name); });
        return name;
    }();
    return path;
}

template <class Instrument>
void prepareInstrument(Instrument&) {}
// The bassline holds its note ("Amp Decay" at the top) so every block renders the whole chain.
template <>
void prepareInstrument<VintageBassline>(VintageBassline& instrument) {
    instrument.setParameter(13, 1.0f);
}
template <>
void prepareInstrument<PhysicalModel>(PhysicalModel& instrument) {
    const char* path = benchExcitationPath();
    instrument.setProperty(PhysicalModel::kContentProperty, path, static_cast<int64_t>(std::strlen(path) + 1));
}

template <class Instrument>
void renderVoices(benchmark::State& state, int voices) {
    const auto frames = static_cast<int32_t>(state.range(0));
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    InstrumentBenchOwner owner;
    Instrument instrument(&owner, &stream);
    instrument.setObserver(new GrantingObserver());
    instrument.prepare(&stream);
    prepareInstrument(instrument);
    for (int v = 0; v < voices; ++v) {
        MidiEventRecord on;
        on.status = 0x10;
        on.data1 = static_cast<uint8_t>(48 + v);
        on.data2 = 100;
        instrument.processEvent(&on);
    }
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* out[2] = {left.data(), right.data()};
    // Warm-up: notes start, and the physical model's buffer pool grows (idle) until every
    // string has its delay line.
    for (int i = 0; i < 4; ++i) {
        uint64_t status = 0;
        instrument.process(out, out, frames, &status, 0);
        instrument.idle();
    }
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        uint64_t status = 0;
        instrument.process(out, out, frames, &status, 0);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["voices_per_core"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frames * voices / 44100.0, benchmark::Counter::kIsRate);
}

void BM_SmallTestSynth16(benchmark::State& state) {
    renderVoices<TestSynth>(state, 16);
}
void BM_SmallFMSynth16(benchmark::State& state) {
    renderVoices<FMSynth>(state, 16);
}
void BM_SmallVocalCords16(benchmark::State& state) {
    renderVoices<VocalCords>(state, 16);
}

void BM_SmallPhysicalModel16(benchmark::State& state) {
    renderVoices<PhysicalModel>(state, 16);
}
void BM_SmallVintageBasslineMono(benchmark::State& state) {
    renderVoices<VintageBassline>(state, 1);
}

BENCHMARK(BM_SmallTestSynth16)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_SmallFMSynth16)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_SmallVocalCords16)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_SmallPhysicalModel16)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_SmallVintageBasslineMono)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_small_instruments

// The drum synthesizer on a patch of its own (44.1 kHz, a 64-voice pool, an observer that grants
// every hit): "voices_per_core", how many hits one core renders in real time, in blocks of 64
// and 512, for one model of each engine family (kick, 909-kick, tonal + noise snare, noise
// clap, sample hi-hat, ring ride, tonal tom). "Synth" hits change a parameter before every hit, so each is
// synthesised; "Cached" hits repeat the first, so after it every hit replays the render cache.
// The recordings (zorv-libgen's) and the models are written once into a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/LibraryInstrumentBench.h"
#include "dsp/instruments/drumsynth/DrumSynth.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/voice/Q6VoiceManager.h"
#include "tools/libgen/DrumRecordingFormulas.h"

namespace zorv::bench::library_drum_synth {
namespace {

using namespace Vantor::Q6Z;
using Vantor::Q6Z::DrumSynth::DrumSynth;

void writeDrumBenchText(const std::filesystem::path& path, const char* text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The content folder, made on first use.
const std::string& drumBenchContent() {
    static const std::string folder = [] {
        const std::filesystem::path root = std::filesystem::temp_directory_path() / "zorv-drum-bench";
        const std::filesystem::path noises = root / "Noises";
        const std::string problem = Dvk::LibGen::writeDrumRecordings(noises.string());
        if (!problem.empty())
            std::fprintf(stderr, "LibraryDrumSynthBench: %s\n", problem.c_str());
        writeDrumBenchText(root / "Kick" / "Eighty.adss", "Param 0: 1\nParam 237: 0\n");
        writeDrumBenchText(root / "Kick" / "Ninety.adss", "Param 0: 0\nParam 237: 1\n");
        writeDrumBenchText(root / "Snare" / "Eighty.adss", "Param 0: 0\nParam 237: 0\nParam 28: 1\nParam 63: 1\n");
        writeDrumBenchText(root / "Clap" / "Noise.adss", "Param 0: 0\nParam 237: 0\nParam 63: 1\n");
        writeDrumBenchText(root / "Hi-Hat" / "Eighty.adss", "Param 0: 0\nParam 237: 0\nParam 158: 1\n");
        writeDrumBenchText(root / "Ride" / "Ninety.adss", "Param 0: 0\nParam 237: 0\nParam 215: 1\n");
        writeDrumBenchText(root / "Tom" / "Ninety.adss", "Param 0: 0\nParam 237: 0\nParam 28: 1\n");
        return root.string();
    }();
    return folder;
}

// Hits of `instrument` (model `model` of `models`), a new one every 0.25 s.
void renderDrumHits(benchmark::State& state, int instrument, int model, int models, bool cached) {
    const auto frames = static_cast<int32_t>(state.range(0));
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = frames;
    InstrumentBenchOwner owner;
    DrumSynth synth(&owner, &stream);
    synth.setObserver(new GrantingObserver());
    synth.prepare(&stream);
    const std::string& folder = drumBenchContent();
    synth.setProperty(DrumSynth::kContentFolderProperty, folder.c_str(), static_cast<int64_t>(folder.size() + 1));
    synth.setParameter(16, static_cast<float>(instrument) / 7.0f);
    synth.setParameter(0, static_cast<float>(model) / static_cast<float>(models - 1));
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* out[2] = {left.data(), right.data()};
    uint64_t status = 0;
    synth.idle();
    synth.process(out, out, frames, &status, 0);
    const int blocksPerHit = std::max(1, 11025 / frames);
    int block = 0;
    float volume = 0.7f;
    for (auto _ : state) {
        if (block++ % blocksPerHit == 0) {
            if (!cached) {
                volume = volume > 0.69f ? 0.68f : 0.7f;
                synth.setParameter(1, volume);
            }
            // The key goes up first: a held kick key would make the next one glide instead.
            MidiEventRecord off;
            off.status = 0x80;
            off.data1 = 36;
            off.data2 = 0;
            synth.processEvent(&off);
            MidiEventRecord on;
            on.status = 0x10;
            on.data1 = 36;
            on.data2 = 100;
            synth.processEvent(&on);
        }
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        status = 0;
        synth.process(out, out, frames, &status, 0);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["voices_per_core"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames / 44100.0, benchmark::Counter::kIsRate);
}

void BM_DrumKickSynth(benchmark::State& s) {
    renderDrumHits(s, 0, 0, 10, false);
}
void BM_DrumKickCached(benchmark::State& s) {
    renderDrumHits(s, 0, 0, 10, true);
}
void BM_DrumNineKickSynth(benchmark::State& s) {
    renderDrumHits(s, 0, 1, 10, false);
}
void BM_DrumSnareSynth(benchmark::State& s) {
    renderDrumHits(s, 1, 0, 7, false);
}
void BM_DrumSnareCached(benchmark::State& s) {
    renderDrumHits(s, 1, 0, 7, true);
}
void BM_DrumClapSynth(benchmark::State& s) {
    renderDrumHits(s, 2, 0, 3, false);
}
void BM_DrumHiHatSynth(benchmark::State& s) {
    renderDrumHits(s, 3, 0, 7, false);
}
void BM_DrumHiHatCached(benchmark::State& s) {
    renderDrumHits(s, 3, 0, 7, true);
}
void BM_DrumRideSynth(benchmark::State& s) {
    renderDrumHits(s, 4, 0, 4, false);
}
void BM_DrumRideCached(benchmark::State& s) {
    renderDrumHits(s, 4, 0, 4, true);
}
void BM_DrumTomSynth(benchmark::State& s) {
    renderDrumHits(s, 6, 0, 4, false);
}
void BM_DrumTomCached(benchmark::State& s) {
    renderDrumHits(s, 6, 0, 4, true);
}

// The 909-kick is never recorded (its hits may glide): it has no cached form.
BENCHMARK(BM_DrumKickSynth)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_DrumKickCached)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_DrumNineKickSynth)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_DrumSnareSynth)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_DrumSnareCached)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_DrumClapSynth)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_DrumHiHatSynth)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_DrumHiHatCached)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_DrumRideSynth)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_DrumRideCached)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_DrumTomSynth)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(BM_DrumTomCached)->ArgName("frames")->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::library_drum_synth

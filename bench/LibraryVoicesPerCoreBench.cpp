// Every library instrument of the module factory on a patch of its own, played as a host plays it
// (raw MIDI into the library's patch host, 44.1 kHz, 512-frame blocks, stereo out): 16 notes
// held (C3 upwards in minor thirds, velocity 100; struck sounds are struck again when they have
// ended), one block timed. "voices_per_core" is how many such voices one core renders in real
// time (the block's time shared by the voices sounding), the figure to compare instruments and
// peers by. The voices sounding are those the instrument registers with its patch (a voice-limited
// instrument sounds fewer voices than the notes held: AnaloguePoly's default four, say), averaged
// over the timed blocks; an instrument that registers none counts the notes held.
// "notes_per_core" shares the block's time by the notes held, whatever sounds. Each instrument plays its default document; the rows
// named "<type>/<setting>" play a heavier reference setting:
//   OBSynth/x4       "Oversampling" x4.
// Instruments that need content to sound (the sampler, the scratcher, the physical model, the
// tonewheel organ without wheels, the drum synthesizer without its models and recordings)
// render near silence here, so their figures here are far above their real cost; their own
// benchmarks measure them. The granular synth's Classic mode with 127 grains (BM_GranularClassic127Grains) and the
// drum synthesizer's synthesised snares and toms (BM_DrumSnareSynth, BM_DrumTomSynth) need their
// sample and models and are measured there, in the same units. A mono instrument plays one voice
// for all the notes, so its figure is per note.
//
// Threading: benchmark code, one thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/registry/PatchHost.h"

namespace zorv::bench::library_voices_per_core {
namespace {

using namespace Vantor::Q6Z;

constexpr float kRate = 44100.0f;
constexpr int kBlock = 512;
constexpr int kHeldNotes = 16;

void send(PatchHost& host, uint8_t status, uint8_t data1, uint8_t data2) {
    const uint8_t message[3] = {status, data1, data2};
    host.midi(message, sizeof message);
}

void strike(PatchHost& host) {
    for (int n = 0; n < kHeldNotes; ++n)
        send(host, 0x90, static_cast<uint8_t>(48 + 3 * n), 100);
}

float blockPeak(const PatchHost& host) {
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i) {
            const float v = host.getOutput(c)[i];
            peak = v > peak ? v : (-v > peak ? -v : peak);
        }
    return peak;
}

// `settings`: the part's elements (e.g. "<Oversampling>x4</Oversampling>").
void instrumentVoices(benchmark::State& state, const std::string& type, const std::string& settings) {
    PatchHost host(kRate, kBlock, 2);
    const std::string document =
        "<Q6Patch Version=\"1.0\"><Q6Part Type=\"" + type + "\" Name=\"Bench\">" + settings + "</Q6Part></Q6Patch>";
    if (!host.loadState(document.data(), static_cast<int64_t>(document.size()))) {
        state.SkipWithError("the instrument's document did not load");
        return;
    }
    strike(host);
    // Past the attacks, so the timed blocks hold the voices' sustained work.
    for (int i = 0; i < 20; ++i) {
        host.renderBlock(kBlock);
        host.idle();
    }
    int64_t quiet = 0;
    int64_t sounding = 0;
    for (auto _ : state) {
        host.renderBlock(kBlock);
        benchmark::DoNotOptimize(host.getOutput(0)[kBlock - 1]);
        state.PauseTiming();
        sounding += std::min(host.getPatch().getActiveVoices(), kHeldNotes);
        host.idle();
        // A struck sound that has died away is struck again (its voices' cost is what is timed).
        if (blockPeak(host) < 1e-5f && ++quiet > 8) {
            for (int n = 0; n < kHeldNotes; ++n)
                send(host, 0x80, static_cast<uint8_t>(48 + 3 * n), 0);
            strike(host);
            quiet = 0;
        }
        state.ResumeTiming();
    }
    const double blocks = static_cast<double>(state.iterations());
    const double voices = sounding > 0 ? static_cast<double>(sounding) / blocks : static_cast<double>(kHeldNotes);
    state.counters["voices_per_core"] =
        benchmark::Counter(static_cast<double>(kBlock) / kRate * voices * blocks, benchmark::Counter::kIsRate);
    state.counters["notes_per_core"] =
        benchmark::Counter(static_cast<double>(kBlock) / kRate * kHeldNotes * blocks, benchmark::Counter::kIsRate);
    state.counters["voices_sounding"] = voices;
}

// Registers every instrument type the factory knows, then the reference settings.
[[maybe_unused]] const bool registered = [] {
    for (int i = 0; i < ModuleFactory::getTypeCount(); ++i) {
        const char* name = ModuleFactory::getTypeName(i);
        if (name == nullptr || ModuleFactory::getCategory(name) != 2)
            continue;
        const std::string type = name;
        benchmark::RegisterBenchmark(("BM_LibraryVoicesPerCore/" + type).c_str(),
                                     [type](benchmark::State& state) { instrumentVoices(state, type, ""); });
    }
    benchmark::RegisterBenchmark("BM_LibraryVoicesPerCore/OBSynth/x4", [](benchmark::State& state) {
        instrumentVoices(state, "OBSynth", "<Oversampling>x4</Oversampling>");
    });
    return true;
}();

} // namespace
} // namespace zorv::bench::library_voices_per_core

// Single-cycle oscillator voices: how many voices one core renders in real time at 44.1 kHz,
// for each render kernel (interpolation mode x one or four lanes x fade-in ramp), in blocks of
// 64 and 512 samples. The counter "voices_per_core" is seconds of voice audio rendered per
// second of processor time.
#include <benchmark/benchmark.h>

#include <picojson.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "engine/modules/oscillators/SingleCycleOsc.h"
#include "engine/modules/oscillators/SingleCycleVoice.h"

namespace {

using Dvk::Osc::SingleCycleOsc;

constexpr int kVoices = 16;
constexpr double kSampleRate = 44100.0;  // a module without an engine instance runs at 44.1 kHz

// A saw-like spectrum (every harmonic at 1/k), so the tables are full-band.
picojson::value sawState(int mode, bool unison) {
    picojson::array levels, phases;
    for (int k = 0; k < 128; ++k) {
        levels.emplace_back(k == 0 ? 0.0 : 1.0 / k);
        phases.emplace_back(0.5);
    }
    picojson::object settings;
    settings["interpolationMode"] = picojson::value(static_cast<int64_t>(mode));
    settings["hu"] = picojson::value(unison);
    picojson::object state;
    state["levels"] = picojson::value(levels);
    state["phases"] = picojson::value(phases);
    state["pluginSettings"] = picojson::value(settings);
    return picojson::value(state);
}

// Arguments: interpolation mode, four lanes (0/1), fade-in ramp running (0/1), block size.
void BM_SingleCycleVoices(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const bool unison = state.range(1) != 0;
    const bool fading = state.range(2) != 0;
    const int block = static_cast<int>(state.range(3));

    SingleCycleOsc osc(nullptr, "bench");
    osc.start();
    osc.setProgramState(sawState(mode, unison), true);
    osc.setParameter(SingleCycleOsc::kFeedback, 0.2f);
    osc.setParameter(SingleCycleOsc::kUnisonDetune, 0.5f);
    osc.setParameter(SingleCycleOsc::kPhase, 0.25f);

    std::vector<std::unique_ptr<SingleCycleOsc::Voice>> voices;
    for (int v = 0; v < kVoices; ++v) {
        auto voice = std::make_unique<SingleCycleOsc::Voice>(&osc);
        const int note = 36 + v * 3;
        voice->note = static_cast<uint8_t>(note);
        voice->start();
        voice->noteOn(0, note, 100);
        voice->setTrackedNote(static_cast<float>(note));
        voices.push_back(std::move(voice));
    }
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* outputs[2] = {left.data(), right.data()};

    for (auto _ : state) {
        for (auto& voice : voices) {
            if (fading) {
                // A ramp that never ends, at full gain, keeps the fading kernel in use.
                voice->fadeInRemaining = INT_MAX;
                voice->fadeInGain = 1.0f;
                voice->fadeInStep = 0.0f;
            }
            voice->render(nullptr, outputs, 0, block);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    const double audioSeconds =
        static_cast<double>(state.iterations()) * kVoices * static_cast<double>(block) / kSampleRate;
    state.counters["voices_per_core"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * kVoices * block);
}

void kernelArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mode", "lanes4", "fade", "block"});
    for (int mode = 0; mode < 4; ++mode)
        for (int unison = 0; unison < 2; ++unison)
            for (int fade = 0; fade < 2; ++fade)
                for (int block : {64, 512})
                    b->Args({mode, unison, fade, block});
}
BENCHMARK(BM_SingleCycleVoices)->Apply(kernelArgs);

} // namespace

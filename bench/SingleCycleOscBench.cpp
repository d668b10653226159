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

#include "bench/BenchVoices.h"
#include "engine/modules/oscillators/SingleCycleOsc.h"
#include "engine/modules/oscillators/SingleCycleVoice.h"

namespace zorv::bench::single_cycle_osc {
namespace {

using Dvk::Osc::SingleCycleOsc;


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

    auto voices = zorv::bench::startHeldVoices(osc, 36, 3);
    zorv::bench::StereoBlock out(block);
    float** outputs = out.outputs;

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
        benchmark::DoNotOptimize(out.left.data());
        benchmark::ClobberMemory();
    }
    zorv::bench::reportVoicesPerCore(state, block);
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
} // namespace zorv::bench::single_cycle_osc

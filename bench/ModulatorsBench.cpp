// Modulator voices at control rate: the time of one control tick of one voice (modulation
// update plus the module's own step), for the extended LFO without and with a phase curve,
// the Lorenz and Rossler LFOs, a gliding smoother and a Catmull-Rom interpolator. The counter
// "tick" is the time per voice tick; a control tick at 44.1 kHz in blocks of 128 lasts 2.9 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "engine/modules/modulators/ChaoticLfo.h"
#include "engine/modules/modulators/CurveInterpolator.h"
#include "engine/modules/modulators/LfoExt.h"
#include "engine/modules/modulators/Smoother.h"

namespace zorv::bench::modulators {
namespace {

constexpr int kVoices = 16;

template <typename Module, typename Setup>
void runTicks(benchmark::State& state, Setup&& setup) {
    Module module(nullptr, "bench");
    module.start();
    setup(module);
    std::vector<std::unique_ptr<typename Module::Voice>> voices;
    for (int v = 0; v < kVoices; ++v) {
        auto voice = std::make_unique<typename Module::Voice>(&module);
        voice->note = static_cast<uint8_t>(48 + v);
        voice->start();
        voices.push_back(std::move(voice));
    }
    int tick = 0;
    for (auto _ : state) {
        for (auto& voice : voices) {
            voice->controlTick();
            benchmark::DoNotOptimize(voice->getOutput(0));
        }
        // A smoother that settled glides again.
        if constexpr (std::is_same_v<Module, Dvk::Mod::DvkSmoother>) {
            if (++tick % 64 == 0)
                for (auto& voice : voices)
                    voice->handleParameterChange(Dvk::Mod::DvkSmoother::kAmount, (tick / 64) % 2 == 0 ? 1.0f : 0.0f);
        }
    }
    state.counters["tick"] = benchmark::Counter(kVoices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Argument: 0 linear phase, 1 with a phase curve ("Shape Control" 0.8).
void BM_LfoExtTick(benchmark::State& state) {
    const bool curve = state.range(0) != 0;
    runTicks<Dvk::Mod::DvkLFOExt>(state, [curve](Dvk::Mod::DvkLFOExt& m) {
        m.setParameter(Dvk::Mod::DvkLFOExt::kShape, 0.5f);
        m.setParameter(Dvk::Mod::DvkLFOExt::kSpeed, 0.6f);
        m.setParameter(Dvk::Mod::DvkLFOExt::kShapeControl, curve ? 0.8f : 0.5f);
    });
}
BENCHMARK(BM_LfoExtTick)->Arg(0)->Arg(1);

void BM_LorenzTick(benchmark::State& state) {
    runTicks<Dvk::Mod::DvkLorenzLFO>(state, [](Dvk::Mod::DvkLorenzLFO& m) { m.setParameter(10, 0.5f); });
}
BENCHMARK(BM_LorenzTick);

void BM_RosslerTick(benchmark::State& state) {
    runTicks<Dvk::Mod::DvkRosslerLFO>(state, [](Dvk::Mod::DvkRosslerLFO& m) { m.setParameter(10, 0.5f); });
}
BENCHMARK(BM_RosslerTick);

void BM_SmootherTick(benchmark::State& state) {
    runTicks<Dvk::Mod::DvkSmoother>(state, [](Dvk::Mod::DvkSmoother& m) { m.setParameter(Dvk::Mod::DvkSmoother::kTime, 0.3f); });
}
BENCHMARK(BM_SmootherTick);

void BM_CatmullRomTick(benchmark::State& state) {
    runTicks<Dvk::Mod::DvkCurveInterpolator>(state, [](Dvk::Mod::DvkCurveInterpolator& m) {
        picojson::object settings;
        settings["interpolationMode"] = picojson::value(static_cast<int64_t>(1));
        m.getSettings()->setState(picojson::value(settings));
        m.setParameter(Dvk::Mod::DvkCurveInterpolator::kInput, 0.37f);
    });
}
BENCHMARK(BM_CatmullRomTick);

} // namespace
} // namespace zorv::bench::modulators

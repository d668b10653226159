// Envelope modulators: the cost of one control tick of an "@ADSR" and an "@ADSRxt" voice (16
// voices ticked in turn, looping so that every segment and stage change is visited, or held in
// the sustain), and how many layer voices of "@SCycle" with "@ADSR" as main envelope one core
// renders in real time at 44.1 kHz in blocks of 64 and 512 frames ("voicesPerCore"). The
// counter "tick" is the time of one voice tick.
#include <benchmark/benchmark.h>

#include <picojson.h>

#include <memory>
#include <vector>

#include "bench/BenchVoices.h"
#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/modules/modulators/AdsrVoice.h"
#include "engine/modules/modulators/ExtendedEnvelopeVoice.h"

namespace zorv::bench::envelope {
namespace {

constexpr int kVoices = 16;
constexpr int kTicksPerIteration = 64;

// Arguments: looping (0: held in the sustain, 1: looping through every segment).
template <typename Module>
void envelopeTicks(benchmark::State& state, int32_t loopParameter, float loopValue, int32_t attack) {
    Module module(nullptr, "bench");
    module.start();
    const bool looping = state.range(0) != 0;
    if (looping)
        module.setParameter(loopParameter, loopValue);
    module.setParameter(attack, 0.1f);
    std::vector<std::unique_ptr<typename Module::Voice>> voices;
    for (int v = 0; v < kVoices; ++v) {
        auto voice = std::make_unique<typename Module::Voice>(&module);
        voice->start();
        voice->noteOn(0, 40 + v, 100);
        voice->applyInitialModulation();
        for (int t = 0; t < v * 7; ++t) // spread the voices over the envelope
            voice->controlTick();
        voices.push_back(std::move(voice));
    }
    for (auto _ : state) {
        for (int t = 0; t < kTicksPerIteration; ++t)
            for (auto& voice : voices)
                voice->controlTick();
        benchmark::DoNotOptimize(voices.front()->getOutput(0));
    }
    const double ticks = static_cast<double>(state.iterations()) * kVoices * kTicksPerIteration;
    state.counters["tick"] = benchmark::Counter(ticks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(ticks));
}

void BM_AdsrVoiceTick(benchmark::State& state) {
    envelopeTicks<Dvk::Mod::DvkADSR>(state, Dvk::Mod::DvkADSR::kLooped, 1.0f, Dvk::Mod::DvkADSR::kAttack);
}
BENCHMARK(BM_AdsrVoiceTick)->ArgName("looping")->Arg(0)->Arg(1);

void BM_ExtendedEnvelopeVoiceTick(benchmark::State& state) {
    envelopeTicks<Dvk::Mod::DvkExtendedEnvelope>(state, Dvk::Mod::DvkExtendedEnvelope::kMode, 0.5f,
                                            Dvk::Mod::DvkExtendedEnvelope::kAttack);
}
BENCHMARK(BM_ExtendedEnvelopeVoiceTick)->ArgName("looping")->Arg(0)->Arg(1);

// A saw-like spectrum for the single-cycle oscillator.
picojson::value sawState() {
    picojson::array levels, phases;
    for (int k = 0; k < 128; ++k) {
        levels.emplace_back(k == 0 ? 0.0 : 1.0 / k);
        phases.emplace_back(0.5);
    }
    picojson::object state;
    state["levels"] = picojson::value(levels);
    state["phases"] = picojson::value(phases);
    return picojson::value(state);
}

// Arguments: voices, block frames.
void BM_LayerVoicesWithAdsr(benchmark::State& state) {
    const auto voices = static_cast<int32_t>(state.range(0));
    const auto frames = static_cast<int32_t>(state.range(1));
    auto* instrument = new Dvk::DvkInstrument(nullptr, nullptr, nullptr, "bench");
    instrument->start();
    Dvk::DvkLayer* layer = instrument->addLayer("L");
    Dvk::DvkOsc* osc = layer->addOscillator("@SCycle", "SC");
    Dvk::DvkModulator* env = layer->addModulator("@ADSR", "Env");
    if (osc == nullptr || env == nullptr) {
        state.SkipWithError("module creators missing");
        instrument->dispose();
        return;
    }
    osc->setProgramState(sawState(), true);
    layer->getLayerSettings().polyphony = voices;
    layer->applySettings();
    instrument->makePrimary(true);
    zorv::bench::renderHeldLayerVoices(state, instrument, layer, voices, frames);
}
BENCHMARK(BM_LayerVoicesWithAdsr)->Args({16, 64})->Args({16, 512})->Args({64, 64})->Args({64, 512});

} // namespace
} // namespace zorv::bench::envelope

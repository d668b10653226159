// Engine overhead per layer voice: an instrument with one layer of a plain sine oscillator at
// 44.1 kHz renders `range(0)` held voices in blocks of `range(1)` frames. "voicesPerCore" is how
// many such voices one core renders in real time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/BenchVoices.h"
#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/DvkOsc.h"
#include "framework/core/VoiceManager.h"

namespace {

// Builds a minimal oscillator whose voices do little beyond one sine per frame, which leaves the
// engine's cost per voice visible. The benchmark creates an instrument, adds a layer, attaches the
// oscillator and starts it, rebuilds its voices and applies the polyphony. It then hands
// everything to renderHeldLayerVoices, which is given the state, voice count and block size.
const Dvk::DvkPluginInfo kSineInfo{"@BenchSine", "Bench Sine", "Bench", Dvk::DvkPluginFlags::kVoiceLevel, 0, 0.1f};

class SineOsc : public Dvk::DvkOsc {
public:
    class Voice : public Dvk::DvkOsc::OscVoice {
    public:
        explicit Voice(SineOsc* owner) : OscVoice(owner) {}
        float phase = 0.0f;
        float increment = 0.0f;
        void setTrackedNote(float note) noexcept override {
            // Phase step in cycles per sample: note 69 with a totalRatio of 1 at 44.1 kHz gives
            // 440 / 44100, about 0.00998.
            increment = 440.0f * std::exp2((note - 69.0f) / 12.0f) * totalRatio / getOsc().getSampleRate();
        }
        bool render(float**, float** outputs, int32_t offset, int32_t frames) noexcept override {
            for (int32_t i = 0; i < frames; ++i) {
                const float v = 0.25f * std::sin(6.2831853f * phase);
                // Adds to the buffers instead of overwriting them, so voices that share an output
                // mix together.
                outputs[0][offset + i] += v;
                outputs[1][offset + i] += v;
                phase += increment;
                // Removing the whole cycles keeps phase between 0 and 1 even when a step exceeds
                // one cycle, so float precision doesn't fade on long notes.
                phase -= std::floor(phase);
            }
            return true;
        }
    };
    using DvkOsc::DvkOsc;
    const Dvk::DvkPluginInfo& getPluginInfo() const override { return kSineInfo; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        // The max keeps the requested voice count at one or more, even if getNumVoices returns 0.
        return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, std::max(getNumVoices(), 1));
    }
};

void BM_LayerVoices(benchmark::State& state) {
    const auto voices = static_cast<int32_t>(state.range(0));
    const auto frames = static_cast<int32_t>(state.range(1));
    auto* instrument = new Dvk::DvkInstrument(nullptr, nullptr, nullptr, "bench");
    instrument->start();
    Dvk::DvkLayer* layer = instrument->addLayer("L");
    auto* osc = new SineOsc(instrument, "L.sine");
    layer->getOscs().addPlugin(osc, false);
    osc->setLayer(layer);
    osc->setProcessingLevelRaw(0);
    osc->start();
    osc->rebuildVoices(false, false);
    // Polyphony matches the number of voices to be held, and is written before applySettings is
    // called.
    layer->getLayerSettings().polyphony = voices;
    layer->applySettings();
    zorv::bench::renderHeldLayerVoices(state, instrument, layer, voices, frames);
}
BENCHMARK(BM_LayerVoices)->Args({16, 64})->Args({16, 512})->Args({64, 64})->Args({64, 512});

} // namespace

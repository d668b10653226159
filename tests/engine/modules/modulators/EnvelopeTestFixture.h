#pragma once
// A module fixture for the envelope modulators: a fake instrument at 44.1 kHz with 128-sample
// control blocks (344.53 ticks per second), the module built and started, a layer whose
// held-key count tests set, and helpers to start a voice as a layer voice would (note-on, then
// the initial modulation that starts the envelope) and to advance control ticks.
#include <cstdint>
#include <string>

#include "engine/model/DvkPluginVoice.h"
#include "framework/core/VoiceManager.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test {

class HeldKeysLayer : public FakeLayer {
public:
    using FakeLayer::FakeLayer;
    int32_t held = 0;
    int32_t getHeldNotes() const noexcept override { return held; }
};

template <typename Module>
struct EnvelopeFixture {
    using Voice = typename Module::Voice;
    FakeInstrument instrument;
    HeldKeysLayer layer{&instrument};
    Module module{&instrument, "Env"};

    explicit EnvelopeFixture(uint8_t level = 0) {
        instrument.instance->sampleRate = 44100.0f;
        instrument.project.controlBlockSize = 128;
        module.setLayer(&layer);
        module.start();
        module.setProcessingLevelRaw(level);
        module.rebuildVoices(false, false);
        if (level != 0)
            module.updateContextualState();
    }
    ~EnvelopeFixture() { module.stop(); }

    void set(int32_t index, float value) {
        module.setParameter(index, value);
        module.refresh(); // hands the change to the voices and ticks them once
    }
    // Hands changed parameters to the voices without a tick.
    void setQuietly(int32_t index, float value) {
        module.setParameter(index, value);
        module.forEachActiveVoice([&](Dvk::DvkPlugin::DvkVoice& v) { v.setParameterValue(index, value); });
    }
    Voice* voice(int32_t index = 0) {
        Halvern::IVoiceManager* manager = module.getCurrentVoiceManager();
        if (manager == nullptr || index >= manager->getNumActiveVoices())
            return nullptr;
        return static_cast<Voice*>(manager->getActiveVoice(index));
    }
    Voice* noteOn(int32_t note = 60, int32_t velocity = 100) {
        module.noteOn(0, note, velocity);
        Halvern::IVoiceManager* manager = module.getCurrentVoiceManager();
        Voice* v = voice(manager->getNumActiveVoices() - 1);
        v->applyInitialModulation();
        return v;
    }
    // `count` control ticks of one voice; answers the last "Env".
    static float tick(Voice& v, int32_t count = 1) {
        for (int32_t i = 0; i < count; ++i)
            v.controlTick();
        return v.getOutput(0);
    }
    void midi(uint8_t status, uint8_t data1, uint8_t data2) {
        const uint8_t bytes[3] = {status, data1, data2};
        module.processMidiEvent(bytes);
    }
};

} // namespace zorv::test

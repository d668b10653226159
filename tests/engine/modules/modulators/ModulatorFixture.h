#pragma once
// A modulator module built outside an instrument layer (fake instrument, 44.1 kHz, control
// blocks of 128 samples), with helpers to start voices, set parameters and run control ticks.

#include <gtest/gtest.h>
#include <picojson.h>

#include <cstdint>
#include <string>

#include "engine/model/DvkModulator.h"
#include "framework/core/JsonHelpers.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test {

// JSON text as a value (null when it does not parse).
inline picojson::value jsonValue(const std::string& text) {
    picojson::value out;
    std::string error;
    Halvern::parseJson(text, out, error);
    return out;
}

template <typename Module>
struct ModulatorFixture {
    FakeInstrument instrument;
    Module module{&instrument, "Mod"};

    explicit ModulatorFixture(uint8_t level = 0) {
        instrument.instance->sampleRate = 44100.0f;
        instrument.project.controlBlockSize = 128;
        module.start();
        module.setProcessingLevelRaw(level);
        module.rebuildVoices(false, false);
    }
    ~ModulatorFixture() { module.stop(); }

    using Voice = typename Module::Voice;

    Voice* startVoice(int32_t note = 60, int32_t velocity = 100) {
        return static_cast<Voice*>(module.startVoice(note, velocity, 0, nullptr));
    }
    Voice* voice(int32_t index = 0) {
        Halvern::IVoiceManager* manager = module.getCurrentVoiceManager();
        return manager != nullptr ? static_cast<Voice*>(manager->getActiveVoice(index)) : nullptr;
    }
    // Sets a parameter and hands it to the voices (no tick).
    void set(int32_t index, float value) {
        module.setParameter(index, value);
        module.dispatchParameterChanges();
    }
    // Runs control ticks of every active voice.
    void tick(int32_t ticks = 1) {
        for (int32_t i = 0; i < ticks; ++i)
            module.refresh();
    }
    // Applies a module state holding these settings (and the current parameters).
    void applySettings(const std::string& json) {
        picojson::value settings;
        std::string error;
        ASSERT_TRUE(Halvern::parseJson(json, settings, error)) << error;
        picojson::value state;
        module.getProgramState(state, true);
        state.get<picojson::object>()["pluginSettings"] = settings;
        module.setProgramState(state, true);
    }
    picojson::value settingsState() {
        picojson::value out;
        module.getSettings()->getState(out);
        return out;
    }
};

} // namespace zorv::test

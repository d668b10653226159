#pragma once
// Test doubles for modulators: an instrument with the link events, a link pool and an optional
// "primary" answerer of link requests, and a small concrete modulator whose output 0 follows
// its own parameter 7 ("Level") at every control tick.

#include <memory>
#include <vector>

#include "engine/model/DvkModulator.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test {

class LinkInstrument : public FakeInstrument {
public:
    LinkInstrument() : pool(64) {}

    Dvk::ModulatorEvents modulatorEvents;
    Halvern::ModulationLinkPool pool;
    int64_t reserved = 0;
    std::vector<Halvern::ScopedCallbackID> answers;

    Dvk::ModulatorEvents* getModulatorEvents() noexcept override { return &modulatorEvents; }
    Halvern::ModulationLinkPool* getLinkPool() noexcept override { return &pool; }
    void addToLinkReservation(int64_t count) override { reserved += count; }

    // Answers the link requests as the primary instrument does.
    void makePrimary();
    void endPrimary() { answers.clear(); }
};

const Dvk::DvkPluginInfo& testModulatorInfo();

class TestModulator : public Dvk::DvkModulator {
public:
    class Voice;
    static constexpr int32_t kLevel = kFirstModulatorParameter;

    TestModulator(Dvk::InstrumentServices* instrument, const std::string& uid) : DvkModulator(instrument, uid) {}
    bool envelope = false;

    int32_t getNumParameters() const override { return kNumModulatorParameters + 1; }
    std::string getParameterName(int32_t index) const override {
        return index == kLevel ? "Level" : DvkModulator::getParameterName(index);
    }
    float getParameterDefault(int32_t index) const override {
        return index == kLevel ? 0.0f : DvkModulator::getParameterDefault(index);
    }
    bool isEnvelope() const override { return envelope; }
    const Dvk::DvkPluginInfo& getPluginInfo() const override { return testModulatorInfo(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    // The module's first active voice, or null.
    Voice* activeVoice();
};

class TestModulator::Voice : public Dvk::DvkModulator::ModulatorVoice {
public:
    explicit Voice(TestModulator* owner) : ModulatorVoice(owner) {}
    float value = 0.0f;
    int32_t updates = 0;
    float getOutput(int32_t /*output*/) noexcept override { return value; }
    void updateOutputs() noexcept override {
        ++updates;
        value = getModulationValue(kLevel);
    }
};

} // namespace zorv::test

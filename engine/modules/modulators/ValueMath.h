#pragma once
// The value math modulators, each with one input "Value" (7):
// - Dvk::Mod::DvkValueDifferentiator ("nDifferentiator", "Differentiator"): outputs "Trend"
//   (1 while rising, 0 while falling) and "Delta" (the change per control tick times
//   1 + 999 "Boost", centred on 0.5 and cut to 0 .. 1).
// - Dvk::Mod::DvkValuePulse ("nVPulse", "Value Pulse"): every change of the input (and every
//   voice start) gives a pulse of the new value that lasts until the voice's next render.
// - Dvk::Mod::DvkValueSelector ("nVSelector", "Output Selector"): "nsteps" outputs; the input
//   switches one of them on (mode 0) or crossfades linearly (1) or with equal power (2)
//   between the two around it. With one output the crossfades give it 1. The input is taken
//   into 0 .. 1.
//
// Threading: voices on the audio thread. The selector reads its settings' integers without a
// lock at every evaluation; they are written on the main thread (states).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkModulator.h"
#include "engine/model/ModuleRegistryTable.h"

namespace Dvk::Mod {

class DvkValueDifferentiator : public DvkModulator {
public:
    class Voice;
    static constexpr int32_t kValue = 7;
    static constexpr int32_t kBoost = 8;
    static constexpr std::string_view kTypeId = "nDifferentiator";

    using DvkModulator::DvkModulator;
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkValueDifferentiator>(); }
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    int32_t getNumModulationOutputs() const noexcept override { return 2; }
    std::string getDefaultOutputName(int32_t output) const override;
};

class DvkValueDifferentiator::Voice : public DvkModulator::ModulatorVoice {
public:
    explicit Voice(DvkValueDifferentiator* owner) : ModulatorVoice(owner) {}
    // Modulator start, then previous = the voice's "Value", trend and delta 0.
    void start() noexcept override;
    void updateOutputs() noexcept override { computeOutput(); }
    float getOutput(int32_t output) noexcept override { return output == 0 ? trend : delta; }
    void computeOutput() noexcept;

private:
    float previous = 0.0f;
    float trend = 0.0f;
    float delta = 0.0f;
};

class DvkValuePulse : public DvkModulator {
public:
    class Voice;
    static constexpr int32_t kValue = 7;
    static constexpr std::string_view kTypeId = "nVPulse";

    using DvkModulator::DvkModulator;
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkValuePulse>(); }
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
};

class DvkValuePulse::Voice : public DvkModulator::ModulatorVoice {
public:
    explicit Voice(DvkValuePulse* owner) : ModulatorVoice(owner) {}
    void handleParameterChange(int32_t index, float value) noexcept override;
    // Ends the pulse; nothing to render.
    bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    float getOutput(int32_t /*output*/) noexcept override { return output; }

private:
    float output = 0.0f;
};

class DvkValueSelector : public DvkModulator {
public:
    class Voice;
    static constexpr int32_t kValue = 7;
    static constexpr std::string_view kTypeId = "nVSelector";

    class DvkValueSelectorSettings : public DvkPlugin::Settings {
    public:
        DvkValueSelectorSettings() { reset(); }
        void reset() override;
        using DvkPlugin::Settings::setState;
        void getState(picojson::value& value) override;
        bool setState(const picojson::value& value) override;

        int64_t nsteps = 4;
        int64_t interpolationMode = 0;
        bool displayCurrentOutput = false;
    };

    DvkValueSelector(InstrumentServices* instrument, const std::string& uid);
    ~DvkValueSelector() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkValueSelector>(); }
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    // "nsteps" outputs (none for 0 or below).
    int32_t getNumModulationOutputs() const noexcept override;
    std::string getDefaultOutputName(int32_t output) const override;
    bool usesCustomOutputNames() const override { return true; }

    DvkValueSelectorSettings& getSelectorSettings() noexcept { return *settings; }
    const DvkValueSelectorSettings& getSelectorSettings() const noexcept { return *settings; }

    // Output k at input x with the settings' count and mode.
    float outputValue(int32_t k, float x) const noexcept;

private:
    std::unique_ptr<DvkValueSelectorSettings> settings;
};

class DvkValueSelector::Voice : public DvkModulator::ModulatorVoice {
public:
    explicit Voice(DvkValueSelector* owner) : ModulatorVoice(owner), selector(owner) {}
    float getOutput(int32_t output) noexcept override;

private:
    DvkValueSelector* selector;
};

} // namespace Dvk::Mod

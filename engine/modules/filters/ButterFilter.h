#pragma once
// Dvk::Filter::DvkButterFilter: the resonant Butterworth filter modules, "@TRF0"
// ("Butter -12dB", one section) and "@TRF" ("Butter -24dB", two sections), low-pass or
// high-pass. One module class (`Engine`) holds the parameters, settings, cutoff mapping and
// response; the two concrete classes choose the section count of their voices
// (ButterFilterVoice.h).
//
// Parameters after the effect base's 0..4: 5 "Cutoff" (0.5; note 127 v + "cutoffOffset" of the
// default tuning scale, times 1 with "midiTuning", else 1.75; shown in Hz), 6 "Rez" (0.5;
// damping, input gain 1 - 0.2 rez^4 and soft saturation), 7 "HP" (0; high-pass above 0.5,
// read from the module, not the voice).
//
// Settings ("pluginSettings"): "midiTuning", "cutoffOffset", "approximateCutoff",
// "monoInput". A new module starts with true, 12, false, false; a state saved without
// settings loads false, 0, false, false, so older presets keep their tuning (scale 1.75,
// offset 0).
//
// Threading: the voices run on the audio thread and read the settings (relaxed atomics,
// written on the main thread) at each block or coefficient refresh. computeResponse runs on
// the main thread from the module's stored values.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/filters/DvkFilter.h"

namespace Dvk::Filter::DvkButterFilter {

class Engine : public DvkFilter {
public:
    template <class Sections>
    class Voice;
    class ButterFilterSettings;

    enum Parameter : int32_t { kCutoff = 5, kRez = 6, kHighPass = 7, kNumParameters = 8 };

    static const ParameterTable kParameterTable;

    Engine(InstrumentServices* instrument, const std::string& uid);
    ~Engine() override;

    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    bool isResponseParameter(int32_t index) const noexcept override;

    // Hz of a Cutoff value under the current settings.
    float cutoffToFrequency(float value) const noexcept;
    float getCutoffScale() const noexcept;
    float getCutoffOffset() const noexcept;
    bool isApproximateCutoff() const noexcept;
    bool isMonoInput() const noexcept;
    ButterFilterSettings& getButterSettings() noexcept { return *butterSettings; }

protected:
    // The response of N sections from the module's stored values.
    template <int N>
    void computeSectionsResponse(std::vector<float>& response);

private:
    std::unique_ptr<ButterFilterSettings> butterSettings;
};

class Engine::ButterFilterSettings : public DvkPlugin::Settings {
public:
    std::atomic<bool> midiTuning{true};
    std::atomic<float> cutoffOffset{12.0f};
    std::atomic<bool> approximateCutoff{false};
    std::atomic<bool> monoInput{false};

    using Settings::setState;
    void getState(picojson::value& value) override;
    // The new-module values, then every key present (numbers as numbers, switches as
    // booleans; a member of another type keeps the default).
    bool setState(const picojson::value& value) override;
    // A state without settings: the legacy tuning (false, 0, false, false).
    void reset() override;
    void setNewModuleDefaults() noexcept;
};

class ButterFilter12 final : public Engine {
public:
    static constexpr std::string_view kTypeId = "@TRF0";
    using Engine::Engine;
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<ButterFilter12>(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    void computeResponse(std::vector<float>& response) override;
};

class ButterFilter24 final : public Engine {
public:
    static constexpr std::string_view kTypeId = "@TRF";
    using Engine::Engine;
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<ButterFilter24>(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    void computeResponse(std::vector<float>& response) override;
};

} // namespace Dvk::Filter::DvkButterFilter

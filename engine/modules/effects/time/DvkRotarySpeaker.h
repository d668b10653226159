#pragma once
// Dvk::Fx::DvkRotarySpeaker ("@RotarySpeaker", "RotarySpeaker"): a cabinet with two
// rotating loudspeakers. The mono sum is split by two resonant low-pass filters into a low
// band and a horn band; triangle oscillators (one cycle per revolution) move the level and the
// delay of each band; two fixed reflections are cross-fed; "Dry/Wet" mixes with the input.
//
// Parameters after the effect base's: 5 "Bottom Speed" (0), 6 "Top Speed" (0): rotor speeds
// in RPM over the settings' ranges, "{:.1f} RPM" ("Bottom Speed" moves the horn band, "Top
// Speed" the low band); 7 "Split Frequency" (1), 9 "Horn Frequency" (1): filter cutoffs in Hz
// over the settings' ranges, "400 Hz" / "1.70 kHz"; 8 "Split Rez" (0.25), 10 "Horn Rez"
// (0.15): damping (1 - x)^4, shown as percentages.
//
// Settings ("pluginSettings"): minLowSpeedRpm 40, maxLowSpeedRpm 342, minUpSpeedRpm 48,
// maxUpSpeedRpm 400, minSplitFrequency 100, maxSplitFrequency 400, minHornFrequency 500,
// maxHornFrequency 1700. A minimum above its maximum runs the parameter backwards. Reading
// restores every default first; a missing key or one that is not a finite number keeps its
// default (a restored NaN would leave the filters without coefficients for good).
//
// Threading: settings written on the main thread (state loading, with processing held) and
// read by voices on the audio thread on each speed or frequency change, through relaxed
// atomics.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"

namespace Dvk::Fx {

class DvkRotarySpeaker : public DvkEffect {
public:
    class Voice;

    class RotarySpeakerSettings : public DvkPlugin::Settings {
    public:
        std::atomic<float> minLowSpeedRpm{40.0f};
        std::atomic<float> maxLowSpeedRpm{342.0f};
        std::atomic<float> minUpSpeedRpm{48.0f};
        std::atomic<float> maxUpSpeedRpm{400.0f};
        std::atomic<float> minSplitFrequency{100.0f};
        std::atomic<float> maxSplitFrequency{400.0f};
        std::atomic<float> minHornFrequency{500.0f};
        std::atomic<float> maxHornFrequency{1700.0f};

        using Settings::setState;
        void getState(picojson::value& value) override;
        bool setState(const picojson::value& value) override;
        void reset() override;
    };

    enum Parameter : int32_t {
        kBottomSpeed = 5,
        kTopSpeed = 6,
        kSplitFrequency = 7,
        kSplitRez = 8,
        kHornFrequency = 9,
        kHornRez = 10,
        kNumParameters = 11
    };

    // Rotor speeds are limited to this many RPM either way: faster, an oscillator would move
    // by more than a whole cycle per sample.
    static constexpr float kMaxRpm = 10000.0f;

    static constexpr std::string_view kTypeId = "@RotarySpeaker";
    static const ParameterTable kParameterTable;

    DvkRotarySpeaker(InstrumentServices* instrument, const std::string& uid);
    ~DvkRotarySpeaker() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkRotarySpeaker>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    float parseParameterText(int32_t index, const std::string& text) const override;

    RotarySpeakerSettings& getRotarySettings() noexcept { return *rotarySettings; }
    const RotarySpeakerSettings& getRotarySettings() const noexcept { return *rotarySettings; }

    // Plain values of the speed (RPM, as shown) and frequency (Hz) parameters.
    float bottomRpm(float x) const noexcept;
    float topRpm(float x) const noexcept;
    float splitHz(float x) const noexcept;
    float hornHz(float x) const noexcept;

private:
    std::unique_ptr<RotarySpeakerSettings> rotarySettings;
};

} // namespace Dvk::Fx

#pragma once
// Dvk::Fx::DecimatorEffect ("@Decimator", "Decimator"): reduces the effective sample rate with
// a sample-and-hold that captures a value between the previous and the current input, holds it
// for a number of steps set by "Amount", and mixes the result with the input. With
// "oversample" the sample-and-hold runs at eight times the rate inside the oversampling chain,
// which filters the stair steps (and delays them by 5.25 frames against the dry signal).
//
// Parameters after the effect base's: 5 "Amount" (0): the downsampling factor
// F = (maxDownsamplingAmount - 1) x v + 1, shown with six decimals ("1.000000" .. "32.000000",
// the product's "{:2f}"); 6 "Unused" (0). "Dry/Wet" is read once per block, not smoothed.
//
// Settings ("pluginSettings"): "maxDownsamplingAmount" (32), "oversample" (false). Reading
// restores every default first; a missing key, a non-finite number and a value of another JSON
// type keep the default. A maximum below 1 is accepted: each capture then extrapolates.
//
// Threading: settings written on the main thread (state loading, with processing held), read
// by voices on the audio thread through relaxed atomics (the maximum when "Amount" reaches a
// voice, the oversampling flag once per block) and by the display on the main thread.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"

namespace Dvk::Fx {

class DecimatorEffect : public DvkEffect {
public:
    class Voice;

    class DecimatorSettings : public DvkPlugin::Settings {
    public:
        std::atomic<float> maxDownsamplingAmount{32.0f};
        std::atomic<bool> oversample{false};

        using Settings::setState;
        void getState(picojson::value& value) override;
        bool setState(const picojson::value& value) override;
        void reset() override;
    };

    enum Parameter : int32_t { kAmount = 5, kUnused = 6, kNumParameters = 7 };

    static constexpr std::string_view kTypeId = "@Decimator";
    static const ParameterTable kParameterTable;

    DecimatorEffect(InstrumentServices* instrument, const std::string& uid);
    ~DecimatorEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DecimatorEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    DecimatorSettings& getDecimatorSettings() noexcept { return *decimatorSettings; }
    const DecimatorSettings& getDecimatorSettings() const noexcept { return *decimatorSettings; }

    // (maxDownsamplingAmount - 1) x value + 1 with the current maximum.
    float getDownsamplingAmount(float value) const noexcept;

private:
    std::unique_ptr<DecimatorSettings> decimatorSettings;
};

} // namespace Dvk::Fx

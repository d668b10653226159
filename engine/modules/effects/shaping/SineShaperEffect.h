#pragma once
// Dvk::Fx::SineShaperEffect ("@SineShaper", "Sine Shaper"): every stereo sample through a
// sine-shaped transfer curve W (SineCurve.h). The input gain k = 1 + Scale x maxFrequency runs
// from a soft saturation (Scale 0) to several folds over the curve (Scale 1); Offset shifts the
// input by Offset x pi and the curve's value at zero input, b = W(Offset x pi), is taken off
// the result. A gain compensation c = (gc - 1) x Scale + 1 fades in the settings' dB value with
// Scale; Dry/Wet mixes the wet signal with the input.
//
// Parameters after the effect base's: 5 "Scale" (0.5; smoothed per voice), 6 "Offset" (0; read
// per block). Both show the generic "{} %".
//
// Settings ("pluginSettings"): "maxFrequency" (15), "dryWetDezipperTime" (50 ms),
// "scaleDezipperTime" (50 ms), "dynamicGainCompensationDB" (0 dB; below -96 dB the
// compensation gain is 0), "oversample" (false: the curve at eight times the rate). The linear
// compensation gain is derived when the settings are read and is not saved. Reading restores
// every default first; a missing key, a non-finite number and a value of another JSON type keep
// the default.
//
// Threading: the settings are written on the main thread (state loading, with processing held)
// and read by voices on the audio thread through relaxed atomics: maxFrequency every frame, the
// compensation gain and the oversampling flag once per block, the smoothing times when the
// settings change or a voice resets.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"

namespace Dvk::Fx {

class SineShaperEffect : public DvkEffect {
public:
    class Voice;

    class SineShaperSettings : public DvkPlugin::Settings {
    public:
        std::atomic<float> maxFrequency{15.0f};
        std::atomic<float> dryWetDezipperTime{50.0f};
        std::atomic<float> scaleDezipperTime{50.0f};
        std::atomic<float> compensationGain{1.0f};  // derived from the dB value
        std::atomic<float> dynamicGainCompensationDB{0.0f};
        std::atomic<bool> oversample{false};

        using Settings::setState;
        void getState(picojson::value& value) override;
        bool setState(const picojson::value& value) override;
        void reset() override;

        // 0 below -96 dB, else 10^(dB / 20).
        static float compensationFor(float db) noexcept;
    };

    enum Parameter : int32_t { kScale = 5, kOffset = 6, kNumParameters = 7 };

    static constexpr std::string_view kTypeId = "@SineShaper";
    static const ParameterTable kParameterTable;

    SineShaperEffect(InstrumentServices* instrument, const std::string& uid);
    ~SineShaperEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<SineShaperEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    SineShaperSettings& getShaperSettings() noexcept { return *shaperSettings; }
    const SineShaperSettings& getShaperSettings() const noexcept { return *shaperSettings; }

    // The settings' current values (any thread; relaxed reads). The compensation gain is the
    // linear one derived from the decibel setting.
    float getMaxFrequency() const noexcept { return shaperSettings->maxFrequency.load(std::memory_order_relaxed); }
    float getDryWetDezipperTime() const noexcept {
        return shaperSettings->dryWetDezipperTime.load(std::memory_order_relaxed);
    }
    float getScaleDezipperTime() const noexcept {
        return shaperSettings->scaleDezipperTime.load(std::memory_order_relaxed);
    }
    float getCompensationGain() const noexcept {
        return shaperSettings->compensationGain.load(std::memory_order_relaxed);
    }
    bool isOversampling() const noexcept { return shaperSettings->oversample.load(std::memory_order_relaxed); }

private:
    std::unique_ptr<SineShaperSettings> shaperSettings;
};

} // namespace Dvk::Fx

#pragma once
// Dvk::Fx::BitCrushEffect ("@Bitcrush", "Bit Crusher"): reduces the amplitude resolution of a
// stereo signal. Each channel is driven by a gain G, truncated to a grid of L = 2^bits steps per
// unit (toward zero: no rounding, no dither) and mixed with the input by a smoothed "Dry/Wet".
// With "oversample" the crushing runs at eight times the rate; the crushed signal then keeps
// the drive (it is not divided by G, as the direct path does), as the product has it.
//
// Parameters after the effect base's: 5 "Bits" (0.5): bits = 24^y with y = v, or v^2 with
// "lowresScaling", shown "{:.2f}" (1.00 .. 24.00); 6 "Gain" (0): G = 10^(v x maxGain / 20),
// shown in dB ("0.0 dB" .. "18.0 dB" with the default maximum).
//
// Settings ("pluginSettings"): "lowresScaling" (false), "maxGain" (18 dB), "oversample"
// (false), "dryWetDezipperTime" (50 ms; 0 switches smoothing off). Reading restores every
// default first; a missing key, a non-finite number and a value of another JSON type keep the
// default.
//
// Threading: settings written on the main thread (state loading, with processing held), read
// by voices on the audio thread through relaxed atomics: on each parameter change, each reset
// and (the oversampling flag) once per block.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"

namespace Dvk::Fx {

class BitCrushEffect : public DvkEffect {
public:
    class Voice;

    class BitCrushSettings : public DvkPlugin::Settings {
    public:
        std::atomic<bool> lowresScaling{false};
        std::atomic<float> maxGain{18.0f};
        std::atomic<bool> oversample{false};
        std::atomic<float> dryWetDezipperTime{50.0f};

        using Settings::setState;
        void getState(picojson::value& value) override;
        bool setState(const picojson::value& value) override;
        void reset() override;
    };

    enum Parameter : int32_t { kBits = 5, kGain = 6, kNumParameters = 7 };

    static constexpr std::string_view kTypeId = "@Bitcrush";
    static const ParameterTable kParameterTable;

    BitCrushEffect(InstrumentServices* instrument, const std::string& uid);
    ~BitCrushEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<BitCrushEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    BitCrushSettings& getCrushSettings() noexcept { return *crushSettings; }
    const BitCrushSettings& getCrushSettings() const noexcept { return *crushSettings; }

    // The bit count of a "Bits" value under the current scaling (1 .. 24).
    float bitsFor(float value) const noexcept;
    // The drive of a "Gain" value under the current maximum.
    float gainFor(float value) const noexcept;

    // trunc(s x levels) / levels, the truncation toward zero saturating at the 64-bit range
    // (a product that is not finite crushes to 0).
    static float crush(float s, float levels, float inverseLevels) noexcept;

private:
    std::unique_ptr<BitCrushSettings> crushSettings;
};

} // namespace Dvk::Fx

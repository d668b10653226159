#pragma once
// Dvk::Crossover2BandsEffect ("@Crossover2", "Crossover (2 bands)"): two bands, "low" and "hi",
// split by one fourth-order crossover stage (Halvern::Dsp::CrossoverStage: two critically
// damped second-order sections per band; the sum is 6 dB down at the crossover, by design).
//
// Parameters after the effect base's: 5 "Frequency" (0.5; linear from minFreq to maxFreq,
// 3.55 kHz by default), 6 "Soloed Band" (0; "OFF", "Low", "Hi"). Changes apply unsmoothed at
// the next block; the filter state is kept.
//
// Settings ("pluginSettings"): "minFreq" (100 Hz), "maxFreq" (7000 Hz), "precision" (0: the
// warp of the cutoff from a cubic, 1 a quartic, any other value exact). A frequency that is
// not a finite number keeps its default (a NaN would stay in the filter state for good);
// "precision" takes an integer, or a number truncated toward zero. No range checks: a minimum
// above its maximum reverses the parameter.
//
// Threading: see CrossoverEffect.h; the settings are atomics read by the voices whenever they
// recompute the stage.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/effects/CrossoverEffect.h"

namespace Dvk {

class Crossover2BandsEffect : public CrossoverEffect {
public:
    class Voice;
    class CrossoverSettings;

    enum Parameter : int32_t { kFrequency = 5, kSoloedBand = 6, kNumParameters = 7 };

    static constexpr std::string_view kTypeId = "@Crossover2";
    static const ParameterTable kParameterTable;

    Crossover2BandsEffect(InstrumentServices* instrument, const std::string& uid);
    ~Crossover2BandsEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<Crossover2BandsEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    // minFreq + (maxFreq - minFreq) x value, in Hz.
    float frequencyForValue(float value) const noexcept;
    int64_t getPrecision() const noexcept;
    CrossoverSettings& getCrossoverSettings() noexcept { return *crossoverSettings; }

private:
    std::unique_ptr<CrossoverSettings> crossoverSettings;
};

class Crossover2BandsEffect::CrossoverSettings : public DvkPlugin::Settings {
public:
    std::atomic<float> minFreq{100.0f};
    std::atomic<float> maxFreq{7000.0f};
    std::atomic<int64_t> precision{0};

    using Settings::setState;
    void getState(picojson::value& value) override;
    // The defaults first, then every key present; false for a value that is not an object.
    bool setState(const picojson::value& value) override;
    void reset() override;
};

} // namespace Dvk

#pragma once
// Dvk::Crossover3BandsEffect ("@Crossover", "Crossover (3 bands)"): three bands, "low", "mid"
// and "hi", from two fourth-order Linkwitz-Riley crossovers (Halvern::Dsp::ThreeBandSplitter);
// the low band passes the allpass of the high crossover, so that the three bands sum to a flat
// magnitude.
//
// Parameters after the effect base's: 5 "Low" (0; linear from minLow to maxLow, 100 Hz by
// default), 6 "Hi" (0; minHigh to maxHigh, 2.50 kHz), 7 "Soloed Band" (0; "OFF", "Low", "Mid",
// "Hi"). Changes apply unsmoothed at the next block; the filter state is kept. The crossovers
// work on fractions of the rate held to 0 .. 0.499 (and to 0.0001 .. 0.49 by the filter design).
//
// Settings ("pluginSettings"): "minLow" (100 Hz), "maxLow" (2000 Hz), "minHigh" (2500 Hz),
// "maxHigh" (5000 Hz), "approximateCutoff" (false: the sines of the design from the library,
// true: from a polynomial). A frequency that is not a finite number keeps its default;
// "approximateCutoff" takes a boolean only. No range checks.
//
// Threading: see CrossoverEffect.h; the settings are atomics read by the voices whenever they
// recompute a crossover.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/effects/CrossoverEffect.h"

namespace Dvk {

class Crossover3BandsEffect : public CrossoverEffect {
public:
    class Voice;
    class CrossoverSettings;

    enum Parameter : int32_t { kLow = 5, kHi = 6, kSoloedBand = 7, kNumParameters = 8 };

    static constexpr std::string_view kTypeId = "@Crossover";
    static const ParameterTable kParameterTable;

    Crossover3BandsEffect(InstrumentServices* instrument, const std::string& uid);
    ~Crossover3BandsEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<Crossover3BandsEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    // The crossover frequency in Hz of a "Low" (kLow) or "Hi" (kHi) value, linear over its range.
    float frequencyForValue(int32_t index, float value) const noexcept;
    bool isApproximateCutoff() const noexcept;
    CrossoverSettings& getCrossoverSettings() noexcept { return *crossoverSettings; }

private:
    std::unique_ptr<CrossoverSettings> crossoverSettings;
};

class Crossover3BandsEffect::CrossoverSettings : public DvkPlugin::Settings {
public:
    std::atomic<float> minLow{100.0f};
    std::atomic<float> maxLow{2000.0f};
    std::atomic<float> minHigh{2500.0f};
    std::atomic<float> maxHigh{5000.0f};
    std::atomic<bool> approximateCutoff{false};

    using Settings::setState;
    void getState(picojson::value& value) override;
    // The defaults first, then every key present; false for a value that is not an object.
    bool setState(const picojson::value& value) override;
    void reset() override;
};

} // namespace Dvk

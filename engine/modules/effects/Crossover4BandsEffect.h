#pragma once
// Dvk::Crossover4BandsEffect ("@Crossover4", "Crossover (4 bands)"): four bands, "low", "Mid1",
// "Mid2" and "hi", from a tree of three crossover stages (Halvern::Dsp::CrossoverStage): stage
// 0 at "Mid" splits the input into halves, stage 1 at "Low" splits the lower half into "low"
// and "Mid1", stage 2 at "Hi" the upper half into "Mid2" and "hi". The halves are not
// compensated for each other's second split, so the bands do not sum to an allpass (at the
// defaults the sum dips by about 12 dB between the crossovers), by design.
//
// Parameters after the effect base's: 5 "Low" (0.5; minLowFreq .. maxLowFreq, 260 Hz), 6 "Mid"
// (0.5; minMidFreq .. maxMidFreq, 2.10 kHz), 7 "Hi" (0.5; minHiFreq .. maxHiFreq, 6.00 kHz),
// 8 "Soloed Band" (0; "OFF", "Low", "Mid1", "Mid2", "Hi"). Changes apply unsmoothed at the next
// block, recomputed in the order "Low", "Mid", "Hi"; the filter state is kept.
//
// Settings ("pluginSettings"): "minLowFreq" (20 Hz), "maxLowFreq" (500 Hz), "minMidFreq"
// (700 Hz), "maxMidFreq" (3500 Hz), "minHiFreq" (4000 Hz), "maxHiFreq" (8000 Hz), "precision"
// (as the 2-band crossover's). A frequency that is not a finite number keeps its default;
// "precision" takes an integer, or a number truncated toward zero. No range checks.
//
// Threading: see CrossoverEffect.h; the settings are atomics read by the voices whenever they
// recompute a stage.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/effects/CrossoverEffect.h"

namespace Dvk {

class Crossover4BandsEffect : public CrossoverEffect {
public:
    class Voice;
    class CrossoverSettings;

    enum Parameter : int32_t { kLow = 5, kMid = 6, kHi = 7, kSoloedBand = 8, kNumParameters = 9 };
    // The stages of the tree.
    enum Stage : int32_t { kMidStage = 0, kLowStage = 1, kHiStage = 2, kNumStages = 3 };

    static constexpr std::string_view kTypeId = "@Crossover4";
    static const ParameterTable kParameterTable;

    Crossover4BandsEffect(InstrumentServices* instrument, const std::string& uid);
    ~Crossover4BandsEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<Crossover4BandsEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    // The crossover frequency in Hz of a "Low", "Mid" or "Hi" value, linear over its range.
    float frequencyForValue(int32_t index, float value) const noexcept;
    int64_t getPrecision() const noexcept;
    CrossoverSettings& getCrossoverSettings() noexcept { return *crossoverSettings; }

private:
    std::unique_ptr<CrossoverSettings> crossoverSettings;
};

class Crossover4BandsEffect::CrossoverSettings : public DvkPlugin::Settings {
public:
    std::atomic<float> minLowFreq{20.0f};
    std::atomic<float> maxLowFreq{500.0f};
    std::atomic<float> minMidFreq{700.0f};
    std::atomic<float> maxMidFreq{3500.0f};
    std::atomic<float> minHiFreq{4000.0f};
    std::atomic<float> maxHiFreq{8000.0f};
    std::atomic<int64_t> precision{0};

    using Settings::setState;
    void getState(picojson::value& value) override;
    // The defaults first, then every key present; false for a value that is not an object.
    bool setState(const picojson::value& value) override;
    void reset() override;
};

} // namespace Dvk

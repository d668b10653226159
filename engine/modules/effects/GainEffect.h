#pragma once
// Dvk::GainEffect ("@Gain", "Gain"): the gain utility. Parameter 5 "Gain" (default 0.5) is a
// position on a three-point law (minimum at 0, centre at 0.5, maximum at 1) that is linear in
// amplitude or in dB; "Dry/Wet" folds into the same multiplier, (gain - 1) x wet + 1, so there
// is no separate dry path, and every change of the multiplier is smoothed per voice.
//
// Settings ("pluginSettings"): "minGain" (-1000 dB), "maxGain" (6 dB), "centerGain" (0 dB;
// when absent, derived from the two others: the mean amplitude for the linear law, the mean dB
// otherwise), "linear" (true), "invert" (false: true flips the polarity; the text never shows
// the sign), "dryWetDezipperTime" (50 ms; 0 makes changes immediate). A negative or non-finite
// time reads as 0 (a negative time would make the smoothing diverge); non-finite gains keep
// their defaults.
//
// Threading: settings are written on the main thread and read by voices on the audio thread
// through relaxed atomics (each value on its own; a voice reads them when a parameter changes).

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"

namespace Dvk {

class GainEffect : public DvkEffect {
public:
    class Voice;
    class GainEffectSettings;

    enum Parameter : int32_t { kGain = 5, kNumParameters = 6 };

    static constexpr std::string_view kTypeId = "@Gain";
    static const ParameterTable kParameterTable;

    GainEffect(InstrumentServices* instrument, const std::string& uid);
    ~GainEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<GainEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    // "Gain" is bipolar exactly when minGain + maxGain is 0 (-6 / +6 dB).
    bool isParameterBipolar(int32_t index) const override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    // The signed multiplier of the gain law at a "Gain" value (outside 0..1 the outer segment
    // extrapolates).
    float computeGain(float value) const noexcept;
    GainEffectSettings& getSettings() noexcept { return *gainSettings; }
    const GainEffectSettings& getSettings() const noexcept { return *gainSettings; }
    // The smoothing time in ms (0 or more).
    float getDezipperTime() const noexcept;

private:
    std::unique_ptr<GainEffectSettings> gainSettings;
};

class GainEffect::GainEffectSettings : public DvkPlugin::Settings {
public:
    // The law's gains in dB, and their derived amplitudes (never stored).
    std::atomic<float> minGain{-1000.0f};
    std::atomic<float> maxGain{6.0f};
    std::atomic<float> centerGain{0.0f};
    std::atomic<float> minLinear{0.0f};
    std::atomic<float> maxLinear{1.9952623f};
    std::atomic<float> centerLinear{1.0f};
    std::atomic<bool> linear{true};
    std::atomic<bool> invert{false};
    std::atomic<float> dryWetDezipperTime{50.0f};

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;

private:
    void deriveLinearGains() noexcept;
};

} // namespace Dvk

#pragma once
// Dvk::EnvelopeFollowerEffect ("@ENVFL", "Envelope Follower"): publishes the pre-gained peak
// envelope of the signal as "Env" (0 .. 1) for modulation (AnalysisEffect.h). Parameters 5
// "Attack" and 6 "Release" (ms between the settings' limits, shown as times), 7 "Pre-Gain"
// (0 .. "maxGain" dB). "sourceSelection" 2 follows the mean of both channels' magnitudes.
// Settings: "sourceSelection" (0), "minAttack" (0), "maxAttack" (150), "minRelease" (10),
// "maxRelease" (300), "maxGain" (24 dB); a value that is not a finite number keeps its default.
//
// Threading: see AnalysisEffect.h.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/effects/AnalysisEffect.h"

namespace Dvk {

class EnvelopeFollowerEffect : public AnalysisEffect {
public:
    class Voice;
    class EnvelopeFollowerSettings;

    enum Parameter : int32_t { kAttack = 5, kRelease = 6, kPreGain = 7, kNumParameters = 8 };
    static constexpr std::string_view kTypeId = "@ENVFL";
    static const ParameterTable kParameterTable;

    EnvelopeFollowerEffect(InstrumentServices* instrument, const std::string& uid);
    ~EnvelopeFollowerEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<EnvelopeFollowerEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    // The plain values of the parameters: ms for Attack and Release, dB for Pre-Gain.
    float attackMs(float value) const noexcept;
    float releaseMs(float value) const noexcept;
    float preGainDb(float value) const noexcept;
    EnvelopeFollowerSettings& getFollowerSettings() noexcept { return *followerSettings; }
    const EnvelopeFollowerSettings& getFollowerSettings() const noexcept { return *followerSettings; }

private:
    std::unique_ptr<EnvelopeFollowerSettings> followerSettings;
};

class EnvelopeFollowerEffect::EnvelopeFollowerSettings : public AnalysisSettings {
public:
    std::atomic<float> minAttack{0.0f};
    std::atomic<float> maxAttack{150.0f};
    std::atomic<float> minRelease{10.0f};
    std::atomic<float> maxRelease{300.0f};
    std::atomic<float> maxGain{24.0f};

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;
};

} // namespace Dvk

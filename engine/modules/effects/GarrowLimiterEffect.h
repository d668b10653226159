#pragma once
// Dvk::GarrowLimiterEffect ("@GRLMT", "Garrow Limiter"): a feed-forward peak limiter. A peak
// detector follows the mid signal (L + R) / 2; whenever the detected level passes the threshold
// both channels are scaled by threshold / level, then mixed with the input by "Dry/Wet".
//
// Parameters after the effect base's: 5 "Attack" (1; 1 .. 10 ms), 6 "Release" (1; 5 .. 100 ms),
// 7 "Threshold" (0.9375; -24 .. 0 dB, default -1.5 dB). Changes take effect at the next block.
//
// Threading: voices on the audio thread; the module has no state of its own.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"

namespace Dvk {

class GarrowLimiterEffect : public DvkEffect {
public:
    class Voice;

    enum Parameter : int32_t { kAttack = 5, kRelease = 6, kThreshold = 7, kNumParameters = 8 };

    static constexpr std::string_view kTypeId = "@GRLMT";
    static const ParameterTable kParameterTable;

    GarrowLimiterEffect(InstrumentServices* instrument, const std::string& uid);
    ~GarrowLimiterEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<GarrowLimiterEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    // Seconds of an "Attack" / "Release" value; dB of a "Threshold" value.
    static float attackSeconds(float value) noexcept { return (9.0f * value + 1.0f) * 0.001f; }
    static float releaseSeconds(float value) noexcept { return (95.0f * value + 5.0f) * 0.001f; }
    static float thresholdDb(float value) noexcept { return (value - 1.0f) * 24.0f; }
};

} // namespace Dvk

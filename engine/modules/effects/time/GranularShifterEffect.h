#pragma once
// Dvk::Fx::GranularShifterEffect ("@GranularShifter", "GranularShifter"): shifts a stereo
// signal up one octave. The input goes into a circular delay of "Delay Size"; two or four read
// heads run through it at twice the write speed, each averaging two consecutive frames per
// output frame, and each head's gain falls linearly to zero as it nears the write position, so
// that its jump over the write position is never heard at full level.
//
// Parameters after the effect base's: 5 "Fade Range" (0.5; fade share 0.499 v + 0.01 of the
// delay), 6 "Delay Size" (0.5; 0.99 v + 0.01 seconds), 7 "4 Taps" (1; four heads above 0.5,
// else two). No settings.
//
// Threading: no state of its own beyond the parameters; see the voice.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"

namespace Dvk::Fx {

class GranularShifterEffect : public DvkEffect {
public:
    class Voice;

    enum Parameter : int32_t { kFadeRange = 5, kDelaySize = 6, kFourTaps = 7, kNumParameters = 8 };

    static constexpr std::string_view kTypeId = "@GranularShifter";
    static const ParameterTable kParameterTable;

    GranularShifterEffect(InstrumentServices* instrument, const std::string& uid) : DvkEffect(instrument, uid) {}

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<GranularShifterEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    // The delay length in seconds of a "Delay Size" value: 0.99 v + 0.01.
    static float delaySeconds(float v) noexcept { return v * 0.99f + 0.01f; }
    // The fade share of a "Fade Range" value: 0.499 v + 0.01.
    static float fadeShareOf(float v) noexcept { return v * 0.499f + 0.01f; }
};

} // namespace Dvk::Fx

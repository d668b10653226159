#pragma once
// Dvk::Fx::DvkGranulator::DvkGranulatorSettings: the granulator's options ("pluginSettings").
//
// Keys: "clearOnTransportStop", "clearOnTransportStart" (false), "maxDelayTime" (1000 ms, the
// voices' buffer length), "minGrainLength" (10 ms), "maxGrainLength" (100 ms), "maxGrains" (16,
// the grain limit per voice), "saveFrozenBuffer" (false). Reading restores every default first;
// a missing key, a non-finite number and a value of another JSON type keep the default.
// "maxDelayTime" is kept within 100 ms .. 60 s (a damaged preset must not make every voice
// allocate gigabytes); "maxGrains" is taken as a whole number within the signed 32-bit range.
//
// Threading: written on the main thread (state loading, processing held while voices take the
// new values), read by voices through relaxed atomics.

#include <picojson.h>

#include <atomic>
#include <cstdint>

#include "engine/modules/effects/time/GranulatorEffect.h"

namespace Dvk::Fx {

class DvkGranulator::DvkGranulatorSettings : public DvkPlugin::Settings {
public:
    static constexpr float kDefaultMaxDelayTime = 1000.0f;
    static constexpr float kMinMaxDelayTime = 100.0f;
    static constexpr float kMaxMaxDelayTime = 60000.0f;

    std::atomic<bool> clearOnTransportStop{false};
    std::atomic<bool> clearOnTransportStart{false};
    std::atomic<float> maxDelayTime{kDefaultMaxDelayTime};
    std::atomic<float> minGrainLength{10.0f};
    std::atomic<float> maxGrainLength{100.0f};
    std::atomic<int64_t> maxGrains{16};
    std::atomic<bool> saveFrozenBuffer{false};

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;

    // The grain limit as the voices compare it (the low 32 bits, signed).
    int32_t grainLimit() const noexcept { return static_cast<int32_t>(maxGrains.load(std::memory_order_relaxed)); }
};

} // namespace Dvk::Fx

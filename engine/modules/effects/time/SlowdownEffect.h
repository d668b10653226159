#pragma once
// Dvk::Fx::SlowdownEffect ("@Slowdown", "Slowdown"): slows the audio down. Each voice records
// its stereo input continuously into a pair of rings; while "Engaged" is on it plays the
// recording back from the moment of engagement at the rate "Speed" sets (linear interpolation)
// and mixes it with the input by "Dry/Wet". While off, the input passes and the playback
// position follows the recording, so the next engagement starts from the live signal.
//
// Parameters after the effect base's: 5 "Speed" (0.5; "x0.25" .. "x1.00" with the defaults),
// 6 "Engaged" (0; on above 0.5).
//
// Settings ("pluginSettings"): "maxLengthSeconds" (20 s, the ring length) and the playback rate
// of "Speed" 0 under the key "minPlaybackpeed" (0.25; the key is spelt so in stored presets).
// Reading restores the defaults first; a missing key, a non-finite number or another JSON type
// keeps the default; "maxLengthSeconds" is kept within 0 .. 60 s and the rate within 0 .. 4, so
// the rings stay allocatable and the read position moves forward by less than a ring length.
//
// Threading: settings written on the main thread (state loading, processing held), read by
// voices through relaxed atomics (the rate once per block). Rings are sized at construction
// and on a rate change (processing held), never while rendering.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"

namespace Dvk::Fx {

class SlowdownEffect : public DvkEffect {
public:
    class Voice;

    class DvkSlowdownSettings : public DvkPlugin::Settings {
    public:
        static constexpr float kDefaultMaxLengthSeconds = 20.0f;
        static constexpr float kDefaultMinPlaybackSpeed = 0.25f;
        static constexpr float kMaxMaxLengthSeconds = 60.0f;
        static constexpr float kMaxMinPlaybackSpeed = 4.0f;

        std::atomic<float> maxLengthSeconds{kDefaultMaxLengthSeconds};
        std::atomic<float> minPlaybackSpeed{kDefaultMinPlaybackSpeed};

        using Settings::setState;
        void getState(picojson::value& value) override;
        bool setState(const picojson::value& value) override;
        void reset() override;
    };

    enum Parameter : int32_t { kSpeed = 5, kEngaged = 6, kNumParameters = 7 };

    static constexpr std::string_view kTypeId = "@Slowdown";
    static const ParameterTable kParameterTable;

    SlowdownEffect(InstrumentServices* instrument, const std::string& uid);
    ~SlowdownEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<SlowdownEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    // A typed "Speed" may carry the "x" its display shows ("x0.62" as "0.62").
    float parseParameterText(int32_t index, const std::string& text) const override;

    DvkSlowdownSettings& getSlowdownSettings() noexcept { return *slowdownSettings; }
    const DvkSlowdownSettings& getSlowdownSettings() const noexcept { return *slowdownSettings; }

    // The playback rate of a "Speed" value: m + v (1 - m), m the settings' minimum rate.
    float playbackRate(float speed) const noexcept;
    // Ring frames for a rate: rate x maxLengthSeconds + 1, truncated (in single precision).
    uint64_t ringLength(float rate) const noexcept;

private:
    std::unique_ptr<DvkSlowdownSettings> slowdownSettings;
};

} // namespace Dvk::Fx

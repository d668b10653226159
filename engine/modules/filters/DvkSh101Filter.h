#pragma once
// Dvk::Filter::DvkSh101Filter ("@SH101F", "SH101 Filter"): the monosynth-style low-pass on the
// kernel Vantor::Q6Z::SH101::Sh101Filter (two state-variable sections with saturated feedback,
// crossfading 12 and 24 dB outputs), both channels in the two lanes of one kernel.
//
// Parameters after the effect base's 0..4: 5 "Cutoff" (0.5; note 127 v + "cutoffOffset" of the
// default tuning scale, shown in Hz; typed Hz read back through the scale), 6 "Rez" (0.5;
// resonance r = v x 0.9 x 0.92 up to 0.828, and input noise 0.001 v), 7 "12dB" (0; crossfade
// from the two-pole output at 0 to the four-pole output at 1).
//
// Settings ("pluginSettings"): "oversample" (1: 0, 1, 2 run N = 1, 2, 4 sub-steps; anything
// else builds no voices), "cutoffApproximation" (true: polynomial sine and cosine),
// "cutoffOffset" (12), "cutoffSmoothingTimeMs" (50), "rezSmoothingTimeMs" (20),
// "xfadeSmoothingTimeMs" (20). From presets a time that is negative or not finite reads as 0 (no
// glide; a negative one would make the glide diverge), a "cutoffOffset" that is not finite or
// beyond +-1000 semitones keeps the default, and a member of another JSON type than the one
// written keeps the default.
//
// The response display runs a one-lane kernel with N = 2 and exact sine and cosine at k =
// 2 - 2 "Rez" (without the voices' 0.828 scaling), whatever the settings.
//
// Threading: voices (DvkSh101FilterVoice.h) run on the audio thread and read the settings
// (relaxed atomics written on the main thread) at resets and Cutoff changes; createVoiceManager
// and computeResponse run on the main thread.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/filters/DvkFilter.h"

namespace Dvk::Filter {

class DvkSh101Filter : public DvkFilter {
public:
    template <class Kernel>
    class Voice;
    class DvkSh101FilterSettings;

    enum Parameter : int32_t { kCutoff = 5, kRez = 6, kTwelveDb = 7, kNumParameters = 8 };

    static constexpr std::string_view kTypeId = "@SH101F";
    static const ParameterTable kParameterTable;
    // The kernel's input gain and its inverse, and the feedback saturator's shape.
    static constexpr float kInputGain = 5.3f;
    static constexpr float kOutputGain = 0.18867923f;
    static constexpr float kSaturatorBias = 0.55f;
    static constexpr float kSaturatorGain = 1.8181818f;

    DvkSh101Filter(InstrumentServices* instrument, const std::string& uid);
    ~DvkSh101Filter() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkSh101Filter>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    // The voice class of "oversample" and "cutoffApproximation"; none for another "oversample".
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    bool isResponseParameter(int32_t index) const noexcept override;
    void computeResponse(std::vector<float>& response) override;

    // Hz of a Cutoff value: note 127 v + "cutoffOffset" of the default scale.
    float cutoffToFrequency(float value) const noexcept;
    // The voices' resonance of a "Rez" value: v x 0.9 x 0.92.
    static float resonanceOf(float value) noexcept { return value * 0.9f * 0.92f; }

    float getCutoffOffset() const noexcept;
    float getCutoffSmoothingTimeMs() const noexcept;
    float getRezSmoothingTimeMs() const noexcept;
    float getXfadeSmoothingTimeMs() const noexcept;
    DvkSh101FilterSettings& getSh101Settings() noexcept { return *sh101Settings; }

private:
    std::unique_ptr<DvkSh101FilterSettings> sh101Settings;
};

class DvkSh101Filter::DvkSh101FilterSettings : public DvkPlugin::Settings {
public:
    std::atomic<int64_t> oversample{1};
    std::atomic<bool> cutoffApproximation{true};
    std::atomic<float> cutoffOffset{12.0f};
    std::atomic<float> cutoffSmoothingTimeMs{50.0f};
    std::atomic<float> rezSmoothingTimeMs{20.0f};
    std::atomic<float> xfadeSmoothingTimeMs{20.0f};

    using Settings::setState;
    void getState(picojson::value& value) override;
    // The six defaults, then every key present (see the file comment).
    bool setState(const picojson::value& value) override;
    void reset() override;
};

} // namespace Dvk::Filter

#pragma once
// Dvk::Filter::DvkOtaFilter ("@OTAF", "Jupiter Filter"): a resonant multimode filter (LP, HP,
// BP) with a 12 or 24 dB slope, built on Halvern::Dsp::DualSvfWithFeedback (two saturating
// state-variable filters in series, the second's band-pass fed back into the first).
//
// Parameters after the effect base's 0..4: 5 "Cutoff" (0.5; note 127 v + "cutoffOffset" of the
// default tuning scale, shown in Hz), 6 "Rez" (0.5; damping 2 - 2 rez, the resonance scaled by
// 0.7 at 24 dB), 7 "12dB" (0; ON = the first filter's output), 8 "Mode" ("LP", "HP", "BP" for
// the truncated 2 v + 0.5, taken into the three modes).
//
// Settings ("pluginSettings"): "monoInput" (false), "oversample" (1: 0, 1, 2 run N = 1, 2, 4
// sub-steps; anything else builds no voices), "cutoffApproximation" (true: polynomial sine and
// cosine), "cutoffOffset" (12), "cutoffSmoothingTimeMs" (50), "rezSmoothingTimeMs" (20; times
// of 0 or below mean no glide). "oversample" and "cutoffApproximation" choose the voice
// instance, so they act at the next voice rebuild; the others at the next voice reset (the
// offset also whenever Cutoff is applied).
//
// The response display always runs the N = 4 polynomial instance without the 24 dB factor 0.7,
// whatever the settings.
//
// Threading: voices (DvkOtaFilterVoice.h) run on the audio thread and read the settings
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

class DvkOtaFilter : public DvkFilter {
public:
    template <class Core>
    class Voice;
    class DvkOtaFilterSettings;

    enum Parameter : int32_t { kCutoff = 5, kRez = 6, kTwelveDb = 7, kMode = 8, kNumParameters = 9 };

    static constexpr std::string_view kTypeId = "@OTAF";
    static const ParameterTable kParameterTable;

    DvkOtaFilter(InstrumentServices* instrument, const std::string& uid);
    ~DvkOtaFilter() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkOtaFilter>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    // The instance of "oversample" and "cutoffApproximation"; none for another "oversample".
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    bool isResponseParameter(int32_t index) const noexcept override;
    // "Mode": its three modes (LP, HP, BP at 0, 0.5 and 1).
    int32_t getParameterValueCount(int32_t index) const override;
    void computeResponse(std::vector<float>& response) override;

    float cutoffToFrequency(float value) const noexcept;
    // The mode of a "Mode" value: trunc(2 v + 0.5) taken into 0..2.
    static int32_t modeOf(float value) noexcept;

    bool isMonoInput() const noexcept;
    float getCutoffOffset() const noexcept;
    float getCutoffSmoothingTimeMs() const noexcept;
    float getRezSmoothingTimeMs() const noexcept;
    DvkOtaFilterSettings& getOtaSettings() noexcept { return *otaSettings; }

private:
    std::unique_ptr<DvkOtaFilterSettings> otaSettings;
};

class DvkOtaFilter::DvkOtaFilterSettings : public DvkPlugin::Settings {
public:
    std::atomic<bool> monoInput{false};
    std::atomic<int64_t> oversample{1};
    std::atomic<bool> cutoffApproximation{true};
    std::atomic<float> cutoffOffset{12.0f};
    std::atomic<float> cutoffSmoothingTimeMs{50.0f};
    std::atomic<float> rezSmoothingTimeMs{20.0f};

    using Settings::setState;
    void getState(picojson::value& value) override;
    // The six defaults, then every key present (a member of another JSON type than the one
    // written keeps the default; numbers that are whole are accepted for "oversample").
    bool setState(const picojson::value& value) override;
    void reset() override;
};

} // namespace Dvk::Filter

#pragma once
// Dvk::Filter::XPanderFilterEffect ("@XPANDF", "XPander Filter"): the twelve-mode mixing
// filter. A four-pole cascade with saturated global feedback (Halvern::Dsp::XPanderFilter)
// whose output mixes the cascade's input and its four stage outputs by the weights of one of
// twelve modes (kModeTable); two modes are chosen at once and the filter morphs between them.
//
// Parameters after the effect base's 0..4: 5 "Cutoff" (0.5; note 134 v of the default tuning
// scale, at most 18 kHz, shown in Hz or kHz), 6 "Rez" (0.5; feedback 1 + 4.1 v), 7 "Mode" (0;
// the first mode, shown by name), 8 (unnamed, 0; the second mode), 9 (unnamed, 0; the morph
// from the first to the second). A mode value picks row int(11 v + 0.5), taken into 0..11
// (values outside 0..1 through modulation, and NaN, land on the nearest end / row 0).
//
// Settings ("pluginSettings"): "cutoffApproximationMode" (0; 0, 1, else 2: the one-pole gain
// formula), "cutoffSmoothingTimeMs" (50), "rezSmoothingTimeMs" (20), "morphSmoothingTimeMs"
// (20), "dryWetSmoothingTimeMs" (20), "oversample" (1; 0 and 1 = 2x, 2 = 4x, a larger value
// reads as 2, a negative one builds no voices and the input passes), "distortionModel" (0; 0
// T7, 1 P, else fold). The older boolean "cutoffApproximation" (true = 0, false = 2) wins
// over "cutoffApproximationMode". Oversampling, approximation and model choose one of the 18
// voice types, so they act at the next voice rebuild; the smoothing times at once.
//
// The response display runs one channel at the processing rate without oversampling, with the
// exact tangent and T7 whatever the settings.
//
// Threading: the settings are relaxed atomics written on the main thread (state loading, with
// processing held) and read by voices on the audio thread when the settings change or a voice
// resets; createVoiceManager and computeResponse run on the main thread.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/core/kernels/XPanderFilter.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/filters/DvkFilter.h"

namespace Dvk::Filter {

class XPanderFilterEffect : public DvkFilter {
public:
    template <class F>
    class Voice;
    class DvkXPanderFilterSettings;

    enum Parameter : int32_t { kCutoff = 5, kRez = 6, kModeA = 7, kModeB = 8, kMorph = 9, kNumParameters = 10 };

    static constexpr int32_t kNumModes = 12;
    // Per mode: c0 (x), c1..c4 (y1..y4), c5 (input gain).
    static const Halvern::Dsp::XPanderWeights kModeTable[kNumModes];
    static const std::string_view kModeNames[kNumModes];
    static constexpr float kMaxCutoffHz = 18000.0f;

    static constexpr std::string_view kTypeId = "@XPANDF";
    static const ParameterTable kParameterTable;

    XPanderFilterEffect(InstrumentServices* instrument, const std::string& uid);
    ~XPanderFilterEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<XPanderFilterEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    // The voice type of "oversample", "cutoffApproximationMode" and "distortionModel"; none for
    // a negative "oversample".
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    bool isResponseParameter(int32_t index) const noexcept override;
    void computeResponse(std::vector<float>& response) override;

    // Hz of a Cutoff value: the default tuning's note 134 v, at most kMaxCutoffHz.
    static float cutoffToFrequency(float value) noexcept;
    // The row of a mode value: int(11 v + 0.5) taken into 0..11 (NaN: 0).
    static int32_t modeIndex(float value) noexcept;
    // The weights of rows a and b mixed by m.
    static Halvern::Dsp::XPanderWeights mixWeights(const Halvern::Dsp::XPanderWeights& a,
                                                   const Halvern::Dsp::XPanderWeights& b, float m) noexcept;

    DvkXPanderFilterSettings& getXPanderSettings() noexcept { return *xpanderSettings; }
    const DvkXPanderFilterSettings& getXPanderSettings() const noexcept { return *xpanderSettings; }

private:
    std::unique_ptr<DvkXPanderFilterSettings> xpanderSettings;
};

class XPanderFilterEffect::DvkXPanderFilterSettings : public DvkPlugin::Settings {
public:
    std::atomic<int64_t> cutoffApproximationMode{0};
    std::atomic<float> cutoffSmoothingTimeMs{50.0f};
    std::atomic<float> rezSmoothingTimeMs{20.0f};
    std::atomic<float> morphSmoothingTimeMs{20.0f};
    std::atomic<float> dryWetSmoothingTimeMs{20.0f};
    std::atomic<int64_t> oversample{1};
    std::atomic<int64_t> distortionModel{0};

    using Settings::setState;
    void getState(picojson::value& value) override;
    // The defaults, then every key present (see the file comment). A member of another JSON
    // type than the one written, or a non-finite time, keeps its default; an integer key given
    // a number with a fraction takes it truncated toward zero.
    bool setState(const picojson::value& value) override;
    void reset() override;
};

} // namespace Dvk::Filter

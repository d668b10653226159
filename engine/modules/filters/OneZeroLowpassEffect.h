#pragma once
// Dvk::Filter::OneZeroLowpassEffect ("@RCSMPL", "RC multi (fast)"): a cheap first-order filter
// with three modes, a one-pole low-pass, a one-pole high-pass and a band-pass made of the
// high-pass followed by the low-pass at the same cutoff, with an optional cutoff glide.
//
// Parameters after the effect base's 0..4: 5 "Cutoff" (0.5; note 127 v of the default tuning
// scale times 1.75, shown in Hz; typed text reads as a percentage of the value like every other
// parameter here), 6 the unnamed mode (0; "LowPass", "HiPass", "Bandpass" for the truncated
// 2 v + 0.5, taken into 0..2 so that any value selects one of the three).
//
// The filter coefficient is the cubic g = ((1.448 f - 3.482) f + 2.897) f of the normalised
// cutoff f, not an exponential: its -3 dB point lies below the displayed cutoff (about 259 Hz
// at "561 Hz"); the cubic is what sets the sound, so both stay.
//
// Settings ("pluginSettings"): "monoInput" (false), "cutoffSmoothingTimeMs" (0: no glide; a
// negative time counts as 0).
//
// Threading: the voices run on the audio thread and read the settings (relaxed atomics
// written on the main thread) once per block and at every snap; computeResponse runs on the
// main thread from the module's stored values.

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

class OneZeroLowpassEffect : public DvkFilter {
public:
    class Voice;
    class OneZeroLowpassSettings;

    enum Parameter : int32_t { kCutoff = 5, kMode = 6, kNumParameters = 7 };
    enum Mode : int32_t { kLowPass = 0, kHighPass = 1, kBandPass = 2 };

    static constexpr std::string_view kTypeId = "@RCSMPL";
    static const ParameterTable kParameterTable;

    OneZeroLowpassEffect(InstrumentServices* instrument, const std::string& uid);
    ~OneZeroLowpassEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<OneZeroLowpassEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    bool isResponseParameter(int32_t index) const noexcept override;
    void computeResponse(std::vector<float>& response) override;

    // ((1.448 f - 3.482) f + 2.897) f.
    static float rcCoefficient(float f) noexcept;
    // The mode of a parameter 6 value: trunc(2 v + 0.5) taken into 0..2.
    static int32_t modeOf(float value) noexcept;
    // Hz of a Cutoff value: note 127 v of the default scale, times 1.75.
    static float cutoffToFrequency(float value) noexcept;

    bool isMonoInput() const noexcept;
    // The glide time in ms, 0 for none (also for negative or non-finite settings).
    float getCutoffSmoothingTimeMs() const noexcept;
    OneZeroLowpassSettings& getRcSettings() noexcept { return *rcSettings; }

private:
    std::unique_ptr<OneZeroLowpassSettings> rcSettings;
};

class OneZeroLowpassEffect::OneZeroLowpassSettings : public DvkPlugin::Settings {
public:
    std::atomic<bool> monoInput{false};
    std::atomic<float> cutoffSmoothingTimeMs{0.0f};

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;
};

} // namespace Dvk::Filter

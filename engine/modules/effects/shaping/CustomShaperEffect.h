#pragma once
// Dvk::Fx::CustomShaperEffect ("@CustomShaper", "Custom Shaper"): waveshapes every sample
// through a transfer curve loaded from a curve file of the main data pack,
// panelPresets/@CustomShaper/<model>.dat (ShaperCurve.h), named by the program-state key
// "model". "Drive" sets how much of the curve's input range the signal sweeps (scale
// s = 0.9 v^2 + 0.1); the curve's value at zero input is taken off (silence stays silence) and
// a normalisation gain from the curve's ends makes the larger end, measured from that centre,
// reach 1. With "oversample" the curve runs at eight times the rate (5.25 frames late; the dry
// signal of the mix is delayed as much). The curve is offered to waveform displays as one
// waveform (the raw curve over the driven input range).
//
// Parameters after the effect base's: 5 "Drive" (0.5; generic "{} %"). None is bipolar.
//
// Settings ("pluginSettings"): "dryWetDezipperTime" (0 ms), "scaleDezipperTime" (0 ms; the
// input scale and the output gain), "oversample" (false). Reading restores every default first;
// a missing key, a non-finite number and a value of another JSON type keep the default.
//
// Curve names: "model" names a file of panelPresets/@CustomShaper/ only; a name holding "/",
// "\" or ".." (or a NUL) is kept in the state but reads nothing. A missing file, an empty one,
// a first line without its three fields and a header without value lines leave the table as it
// was. A "model" that is not a string counts as the empty name.
//
// Threading: setModel, the program state and the displays run on the main thread. The table is
// published whole (ShaperCurveSlot) and read by voices on the audio thread and by displays; a
// loaded curve is never changed in place. Settings are relaxed atomics written on the main
// thread (state loading, with processing held) and read by voices.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/effects/shaping/ShaperCurve.h"
#include "framework/core/SampleDataProviderInterface.h"

namespace Dvk::Fx {

class CustomShaperEffect : public DvkEffect, public Halvern::ISampleDataProviderInterface {
public:
    class Voice;

    class CustomShaperSettings : public DvkPlugin::Settings {
    public:
        std::atomic<float> dryWetDezipperTime{0.0f};
        std::atomic<float> scaleDezipperTime{0.0f};
        std::atomic<bool> oversample{false};

        using Settings::setState;
        void getState(picojson::value& value) override;
        bool setState(const picojson::value& value) override;
        void reset() override;
    };

    enum Parameter : int32_t { kDrive = 5, kNumParameters = 6 };

    static constexpr std::string_view kTypeId = "@CustomShaper";
    static const ParameterTable kParameterTable;

    CustomShaperEffect(InstrumentServices* instrument, const std::string& uid);
    ~CustomShaperEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<CustomShaperEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    // The base's state, then "model" through setModel (every time, also for the same name).
    bool setProgramState(const picojson::value& value, bool fullState) override;
    void getProgramState(picojson::value& object, bool forState) override;

    // Stores the name and loads its curve file; see the file comment for what loads nothing.
    void setModel(const std::string& name);
    const std::string& getModel() const noexcept { return model; }
    // "" for an empty name, else "panelPresets/@CustomShaper/<model>.dat".
    std::string getModelPath() const;

    // Displays: one waveform, the raw curve over the inputs -1 + 2 i / n under the module's
    // "Drive".
    int32_t getNumWaveforms() override { return 1; }
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t index, int32_t width, int32_t cycles) override;
    std::string getWaveformName(int32_t index) override;

    CustomShaperSettings& getShaperSettings() noexcept { return *shaperSettings; }
    const CustomShaperSettings& getShaperSettings() const noexcept { return *shaperSettings; }
    const ShaperCurveSlot& getCurve() const noexcept { return curve; }

    // The input scale of a "Drive" value: 0.9 v^2 + 0.1.
    static float scaleFor(float drive) noexcept { return 0.9f * drive * drive + 0.1f; }
    // The normalisation gain of the table at scale s: 1 when the two end magnitudes are equal,
    // else 1 / (max(|curve(+s)|, |curve(-s)|) - centre); 1 where that is not finite (an end
    // level with the centre).
    static float normalisationGain(const ShaperCurveTable& table, float s) noexcept;

private:
    std::unique_ptr<CustomShaperSettings> shaperSettings;
    std::string model;
    ShaperCurveSlot curve;
};

} // namespace Dvk::Fx

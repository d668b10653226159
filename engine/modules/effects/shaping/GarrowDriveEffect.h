#pragma once
// Dvk::Fx::GarrowDriveEffect ("@GRDRV", "Garrow Drive"): a drive saturator. Each stereo sample is
// multiplied by the drive factor b = 1 + 9 Drive, passed through the odd rational curve P
// (Halvern::Dsp::xpanderP, close to tanh up to |y| ~ 4, peaking near 4.64 and folding back
// beyond), multiplied by a level compensation c = Q(b) / P(b) and mixed with the input by
// "Dry/Wet" (not smoothed): out = x + (c P(b x) - x) w. Below b = 1.05 (Drive ~ 0.0056) the
// buffers are left untouched whatever "Dry/Wet" says.
//
// Parameters after the effect base's: 5 "Drive" (0.5, "{} %").
//
// Settings ("pluginSettings"): "oversample" (0: the curve at 1, 2, 4 or 8 times the rate for 0,
// 1, 2, 3; the shaped signal then lags by 0, 3, 4.5 or 5.25 samples, the dry term does not).
// Any other value builds no voices and the signal passes. It chooses the voice type, so it acts
// at the next voice rebuild. A number with a fraction reads truncated toward zero; another JSON
// type reads as missing (0).
//
// The module offers one waveform: the transfer curve over inputs -1 .. 1 - 2/n, recomputed
// whenever "Drive" is set (waveformVersion + 1 per setParameter of 5, changed or not).
//
// Threading: the setting is a relaxed atomic written on the main thread and read when the
// voices are rebuilt; the voices run on the audio thread and read only their own parameter
// values; the waveform provider runs on the main thread and reads the module's stored Drive.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"
#include "framework/core/SampleDataProviderInterface.h"

namespace Dvk::Fx {

class GarrowDriveEffect : public DvkEffect, public Halvern::ISampleDataProviderInterface {
public:
    template <class Stage>
    class Voice;
    class CurveProvider;

    class GarrowDriveSettings : public DvkPlugin::Settings {
    public:
        std::atomic<int64_t> oversample{0};

        using Settings::setState;
        void getState(picojson::value& value) override;
        bool setState(const picojson::value& value) override;
        void reset() override;
    };

    enum Parameter : int32_t { kDrive = 5, kNumParameters = 6 };

    static constexpr std::string_view kTypeId = "@GRDRV";
    static const ParameterTable kParameterTable;

    GarrowDriveEffect(InstrumentServices* instrument, const std::string& uid);
    ~GarrowDriveEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<GarrowDriveEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    // The base's, then waveformVersion + 1 for "Drive".
    void setParameter(int32_t index, float value) noexcept override;
    // The voice type of "oversample" 0..3; none for any other value.
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    // ---- the transfer curve (main thread) ----------------------------------------------------
    int32_t getNumWaveforms() override { return 1; }
    // A provider of max(width, 0) points, filled at once.
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t index, int32_t width, int32_t cycles) override;
    std::string getWaveformName(int32_t index) override;

    // ---- the curve -----------------------------------------------------------------------------
    // b = 1 + 9 v (float).
    static float driveFactor(float drive) noexcept { return 1.0f + 9.0f * drive; }
    // The curve shapes only from b = 1.05 on (compared in double precision).
    static bool shapes(float factor) noexcept { return static_cast<double>(factor) >= 1.05; }
    // P with the sixth-power term divided by 24 (the display's and the compensation's form).
    static float curveDividedForm(float y) noexcept;
    // c = Q(b) / P(b).
    static float compensation(float factor) noexcept;

    GarrowDriveSettings& getDriveSettings() noexcept { return *driveSettings; }

private:
    std::unique_ptr<GarrowDriveSettings> driveSettings;
};

} // namespace Dvk::Fx

#pragma once
// Dvk::Osc::QuillavenOsc ("@Quillaven", "Quillaven Osc"): a two-oscillator analog-model
// voice. Each oscillator mixes a saw, a square, a triangle and a sine made by the Quillaven
// oscillator step (QuillavenCore.h); oscillator 2 can modulate oscillator 1's phase or
// frequency; the oscillators, their ring product and a coloured noise feed a state-variable
// filter and a ladder filter through a set of mix levels. The module holds the parameters, the
// settings and the waveform display; its voices (QuillavenVoice.h) make the sound.
//
// Settings ("hiq", "oversampleAmount", "frequencySmoothingTimeMs", "levelSmoothingTimeMs")
// follow the oscillator base's keys in the same JSON object. "oversampleAmount" is clamped to
// 0..2 when read, so every voice has a render kernel (1, 2 or 4 sub-steps); negative or
// non-finite smoothing times keep their defaults.
//
// Threading:
// - main thread: construction, parameters, settings, the waveform display, destruction;
// - audio thread: the voices read the four settings (relaxed atomics) at voice start and note-on.
//
// Implementation files: QuillavenOsc.cpp (module, settings, waveform display).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkOsc.h"
#include "engine/model/ModuleRegistryTable.h"
#include "framework/core/SampleDataProviderInterface.h"

namespace Dvk::Osc {

class QuillavenOsc : public DvkOsc, public Halvern::ISampleDataProviderInterface {
public:
    class Voice;
    class QuillavenSettings;

    enum Parameter : int32_t {
        kSemitones1 = 11,
        kCents1 = 12,
        kFine1 = 13,
        kFixed1 = 14,
        kSquareLevel1 = 15,
        kSawLevel1 = 16,
        kTriangleLevel1 = 17,
        kSineLevel1 = 18,
        kSemitones2 = 19,
        kCents2 = 20,
        kFine2 = 21,
        kFixed2 = 22,
        kSquareLevel2 = 23,
        kSawLevel2 = 24,
        kTriangleLevel2 = 25,
        kSineLevel2 = 26,
        kPw1 = 27,
        kPw2 = 28,
        kNegSaw1 = 29,
        kNegSaw2 = 30,
        kFm = 31,
        kPwm = 32,
        kLinearFm = 33,
        kOsc1Out = 34,
        kOsc2Out = 35,
        kRingModOut = 36,
        kCutoff1 = 37,
        kRes1 = 38,
        kCutoff2 = 39,
        kRes2 = 40,
        kLowpass1Out = 41,
        kHipass1Out = 42,
        kBandpass1Out = 43,
        kBandpassInvert = 44,
        kLowpass2Out = 45,
        kPreFilterSine1 = 46,
        kPreFilterSine2 = 47,
        kPreFilterRingMod = 48,
        kFilter2PreMixIn = 49,
        kFilter2BandPassIn = 50,
        kFilter2NotchIn = 51,
        kPreFilterNoise = 52,
        kNoiseColor = 53,
        kNumParameters = 54
    };

    static constexpr std::string_view kTypeId = "@Quillaven";
    static const DvkPluginInfo& info() { return registeredInfo<QuillavenOsc>(); }
    static const ParameterTable kParameterTable;

    QuillavenOsc(InstrumentServices* instrument, const std::string& uid);
    ~QuillavenOsc() override;

    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    void setParameter(int32_t index, float value) noexcept override;
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    const DvkPluginInfo& getPluginInfo() const override { return info(); }

    // Waveform display: one waveform, the settled cycle of oscillator `which` (0 or 1; other
    // values and 0 cycles draw silence).
    int32_t getNumWaveforms() override { return 1; }
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t which, int32_t width,
                                                                 int32_t cycles) override;
    std::string getWaveformName(int32_t index) override;

    // Settings accessors (any thread).
    bool isHiq() const noexcept;
    int32_t getOversampling() const noexcept; // 1, 2 or 4
    float getFrequencySmoothingTimeMs() const noexcept;
    float getLevelSmoothingTimeMs() const noexcept;
    QuillavenSettings& getQuillavenSettings() noexcept { return *settings; }

private:
    std::unique_ptr<QuillavenSettings> settings;
};

class QuillavenOsc::QuillavenSettings : public DvkPlugin::Settings {
public:
    static constexpr float kDefaultLevelSmoothingMs = 20.0f;

    std::atomic<bool> hiq{false};
    std::atomic<int64_t> oversampleAmount{0}; // 0..2
    std::atomic<float> frequencySmoothingTimeMs{0.0f};
    std::atomic<float> levelSmoothingTimeMs{kDefaultLevelSmoothingMs};

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;
};

} // namespace Dvk::Osc

#pragma once
// Dvk::NonLinearLimiterEffect ("@NLLimiter", "Non-Linear Limiter"): a stateless soft limiter.
// Each sample is multiplied by "PreGain", bent by the cubic x - (4/27) x^3 (reaching +-1 with
// zero slope at +-1.5, flat beyond), multiplied by "PostGain" and mixed with the input by
// "Dry/Wet". Both gains are 2^(4v - 2) (0.25 .. 4, -12 .. +12 dB, shown in dB); changes take
// effect at the next block without smoothing.
//
// The module offers its transfer curve under the current "PreGain" to curve displays (one
// waveform: inputs 0 .. 1.5); the curve version (`waveformVersion`) counts every "PreGain" set.
//
// Threading: voices on the audio thread; displays and their curve providers on the main thread,
// reading the module's stored "PreGain". The version is a plain counter bumped on the thread
// that sets the parameter, as every waveform version is.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"
#include "framework/core/SampleDataProviderInterface.h"

namespace Dvk {

class NonLinearLimiterEffect : public DvkEffect, public Halvern::ISampleDataProviderInterface {
public:
    class Voice;

    enum Parameter : int32_t { kPreGain = 5, kPostGain = 6, kNumParameters = 7 };

    static constexpr std::string_view kTypeId = "@NLLimiter";
    static const ParameterTable kParameterTable;

    NonLinearLimiterEffect(InstrumentServices* instrument, const std::string& uid);
    ~NonLinearLimiterEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<NonLinearLimiterEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    // The base's, then a "PreGain" set bumps the curve version (also to the same value).
    void setParameter(int32_t index, float value) noexcept override;

    // 2^((2 v - 1) x 2).
    static float gainOf(float value) noexcept;
    // x - (4/27) x^3 within +-1.5, +-1 beyond.
    static float clip(float x) noexcept;

    // Curve displays.
    int32_t getNumWaveforms() override { return 1; }
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t index, int32_t width, int32_t cycles) override;
    std::string getWaveformName(int32_t index) override;
};

} // namespace Dvk

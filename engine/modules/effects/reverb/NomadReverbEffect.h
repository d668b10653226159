#pragma once
// Dvk::Fx::NomadReverbEffect ("@NMDVB", "NomadReverb"): a stereo delay-network reverb (early
// taps, Hadamard diffusion, an eight-line feedback network with frequency-dependent decay; see
// ReverbCore). One ReverbCore per voice.
//
// Parameters after the effect base's: 5 "PreDelay" (0.5): 250 v ms, shown as a time;
// 6 "Density" (0.5): feedback delays from M = 250 (0.7 v + 0.3) - 10 ms; 7 "Size" (0.5):
// diffusion delays from M = 70 v + 10 ms; 8 "DecayTime" (0.5): T = 9.9 v + 0.1 s, shown as a
// time; 9 "Damping" (0.5): the high band decays in T / (4 v + 1); 10 "LowCut" (0.5): high-pass
// at the frequency of note 64 v; 11 "HiCut" (0.5): low-pass at note 64 + 63 v (notes of the
// framework's default tuning scale, not the instrument's). No parameter is bipolar.
//
// Settings ("pluginSettings"): "clearOnTransportStop", "clearOnTransportStart" (both false):
// the host transport stopping or starting resets every voice. Reading restores both defaults
// first; a key whose value is not a boolean keeps its default.
//
// Threading: settings written on the main thread (state loading, with processing held) and
// read by the audio thread on transport changes, through relaxed atomics.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"

namespace Dvk::Fx {

class NomadReverbEffect : public DvkEffect {
public:
    class Voice;

    class NomadReverbEffectSettings : public DvkPlugin::Settings {
    public:
        std::atomic<bool> clearOnTransportStop{false};
        std::atomic<bool> clearOnTransportStart{false};

        using Settings::setState;
        void getState(picojson::value& value) override;
        bool setState(const picojson::value& value) override;
        void reset() override;
    };

    enum Parameter : int32_t {
        kPreDelay = 5,
        kDensity = 6,
        kSize = 7,
        kDecayTime = 8,
        kDamping = 9,
        kLowCut = 10,
        kHiCut = 11,
        kNumParameters = 12
    };

    static constexpr std::string_view kTypeId = "@NMDVB";
    static const ParameterTable kParameterTable;

    NomadReverbEffect(InstrumentServices* instrument, const std::string& uid);
    ~NomadReverbEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<NomadReverbEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    bool isParameterBipolar(int32_t /*index*/) const override { return false; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    bool clearsOnTransportStart() const override;
    bool clearsOnTransportStop() const override;

    NomadReverbEffectSettings& getReverbSettings() noexcept { return *reverbSettings; }

    // The plain values of the parameters.
    static float preDelayMs(float v) noexcept { return v * 250.0f; }
    static float decaySeconds(float v) noexcept { return v * 9.9f + 0.1f; }
    static float highMultiplier(float v) noexcept { return 1.0f / (v * 4.0f + 1.0f); }
    static float lowCutHz(float v) noexcept;
    static float hiCutHz(float v) noexcept;

private:
    std::unique_ptr<NomadReverbEffectSettings> reverbSettings;
};

} // namespace Dvk::Fx

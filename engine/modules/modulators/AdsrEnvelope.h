#pragma once
// Dvk::DvkADSR ("@ADSR", "Envelope"): the standard envelope modulator. Every voice runs a
// six-segment envelope (delay, attack, hold, decay, sustain, release) once per control tick
// and publishes "Env", "Stage" (segment / 5) and "Inverted" (1 - Env). It can be a layer's
// main envelope (the layer multiplies its voices by "Env" and frees a voice once its envelope
// has finished).
//
// Contextually (processing level not 0) the module has one voice, started and released by the
// MIDI stream according to "globalTriggeringMode" (0 none, 1 first key, 2 legato keys, 3 every
// note-on) or by its "Retrigger" gate input.
//
// Parameters from 7: "Attack", "Hold", "Decay" (cubic times between the settings' min and max
// ms), "Sustain", "Release", "Curve1" (attack), "Curve2" (decay and release), "Retrigger",
// "Delay", "OneShot", "Looped", "TrueLegato Retrigger".
//
// Threading: voices, contextual triggering (processMidiEvent) and the voices' reading of the
// settings on the audio thread; settings are replaced by a state read (main thread, with
// processing held) and are plain values. Parameter texts and the display provider on the main
// thread; `waveformVersion` is a plain counter that only tells displays to redraw.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/modulators/EnvelopeModulator.h"

namespace Dvk::Mod {

class DvkADSR : public DvkEnvelopeModulator {
public:
    class AdsrSettings;
    class Voice;

    enum Parameter : int32_t {
        kAttack = 7,
        kHold,
        kDecay,
        kSustain,
        kRelease,
        kCurve1,
        kCurve2,
        kRetrigger,
        kDelay,
        kOneShot,
        kLooped,
        kTrueLegatoRetrigger,
        kNumParameters
    };

    static constexpr std::string_view kTypeId = "@ADSR";

    DvkADSR(InstrumentServices* instrument, const std::string& uid);
    ~DvkADSR() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkADSR>(); }
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    void setParameter(int32_t index, float value) noexcept override;
    // Per note: 0.
    uint8_t getDefaultProcessingLevel() const override { return 0; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t index, int32_t width, int32_t cycles) override;

    AdsrSettings& getAdsrSettings() const noexcept { return *adsrSettings; }
    std::pair<float, float> timeRange(int32_t index) const noexcept override;

    // The envelope's shaping curve: (1 - c) x + c (1 - (1 - x)^9).
    // Inline so the envelope kernels' block loops vectorise it.
    static float variableShaper(float x, float c) noexcept {
        const float h = x * x * x - 3.0f * x * x + 3.0f * x;
        const float s = h * h * h - 3.0f * h * h + 3.0f * h;
        return (1.0f - c) * x + c * s;
    }

protected:
    bool isTimeParameter(int32_t index) const noexcept override;
    int64_t triggeringMode() const noexcept override;
    bool releasesOnNoteOff() const noexcept override;

private:
    std::unique_ptr<AdsrSettings> adsrSettings;
};

} // namespace Dvk::Mod

#include "engine/modules/modulators/AdsrSettings.h"

#pragma once
// Dvk::DvkExtendedEnvelope ("@ADSRxt", "Envelope (extended)"): delay, attack, two decays with
// an intermediate level, sustain and release, each with its own curve; a global time scale
// ("Timescale", x0.25 .. x4), three modes ("ADSR", "Loop", "One-Shot") and a tempo-synced total
// length ("Sync": the five timed stages together last one division). Its voices drive the DSP
// library's FM envelope stage machine once per control tick and publish "Env", "Stage" and
// "Inverted"; it can be a layer's main envelope, runs per voice or contextually (MIDI
// triggering as the ADSR's, without the legacy mode) and offers an envelope display.
//
// A voice reports finished once its release has run out and no loop restarts it (so a layer
// using it as main envelope frees released voices; the stage machine itself never ends).
//
// The module carries its own tempo-division list: the project's followed by the no-sync
// entry (multiplier 1e14, time 0), which "Sync" 0 selects.
//
// Threading: as the ADSR (AdsrEnvelope.h).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/modulators/EnvelopeModulator.h"

namespace Dvk::Mod {

class DvkExtendedEnvelope : public DvkEnvelopeModulator {
public:
    class ExtendedSettings;
    class Voice;

    enum Parameter : int32_t {
        kDelay = 7,
        kAttack,
        kDecay1,
        kDecay2,
        kDecay1Level,
        kSustain,
        kRelease,
        kAttackCurve,
        kDecay1Curve,
        kDecay2Curve,
        kReleaseCurve,
        kTimescale,
        kRetrigger,
        kMode,
        kSync,
        kTrueLegatoRetrigger,
        kNumParameters
    };

    static constexpr std::string_view kTypeId = "@ADSRxt";

    DvkExtendedEnvelope(InstrumentServices* instrument, const std::string& uid);
    ~DvkExtendedEnvelope() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkExtendedEnvelope>(); }
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    void setParameter(int32_t index, float value) noexcept override;
    bool setProgramState(const picojson::value& value, bool fullState) override;
    // Per note: 0.
    uint8_t getDefaultProcessingLevel() const override { return 0; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t index, int32_t width, int32_t cycles) override;

    ExtendedSettings& getExtendedSettings() const noexcept { return *extendedSettings; }
    std::pair<float, float> timeRange(int32_t index) const noexcept override;
    // The time scale factor 2^(4v - 2).
    static float timescaleFactor(float value) noexcept;
    // Seconds of the division "Sync" selects at the host tempo (0: no synchronisation).
    float syncSeconds(float value) const noexcept;
    // The label of the division "Sync" selects.
    std::string syncLabel(float value) const;
    // The shape of a display stage with curve value c: x for c 0, else
    // (e^(-8cx) - 1) / (e^(-8c) - 1).
    static float displayShape(float x, float c) noexcept;

protected:
    bool isTimeParameter(int32_t index) const noexcept override;
    int64_t triggeringMode() const noexcept override;
    bool releasesOnNoteOff() const noexcept override { return true; }

private:
    // The own division list: a copy of the project's and the no-sync entry.
    void createDivisions();

    std::unique_ptr<ExtendedSettings> extendedSettings;
};

} // namespace Dvk::Mod

#include "engine/modules/modulators/ExtendedEnvelopeSettings.h"

#pragma once
// Dvk::Fx::DvkGranulator ("@Granulator", "Granulator"): a stereo granular delay and freeze.
// Its voice (GranulatorVoice.h) records the input into a ring buffer and, at each rise of
// "Trigger" through 0.5, starts grains: short enveloped readings of the recent past, pitched,
// panned and optionally reversed. The grain sum is the wet signal and is fed back, through the
// optional custom feedback module, a 20 Hz DC blocker and a soft clipper, into the buffer the
// grains read. "Freeze" turns the recording into a loop the voice replays; with
// "saveFrozenBuffer" the loop is saved with the program state as base64 text
// ("leftFrozenBuffer", "rightFrozenBuffer", "frozenGlitchPoint") and restored into every voice
// that starts afterwards.
//
// Parameters after the effect base's: 5 "Range", 6 "Simult", 7 "Shape", 8 "Reverse",
// 9 "Length", 10 "Steal", 11 "Trigger", 12 "Feedback", 13 "Pitch", 14 "Sustain", 15 "Skew",
// 16 "Pan", 17 "Freeze", 18 "Fine", 19 "Level". Setting "Shape", "Sustain" or "Skew" bumps the
// waveform revision (the envelope display redraws).
//
// A restored loop whose right text decodes to fewer samples than the left one reads 0 for the
// missing right samples; the glitch point is taken modulo the loop length.
//
// Threading: parameters, state and displays on the main thread. The restored loop is swapped
// in with processing held (a starting voice reads it on the audio thread); the save copies a
// voice's record buffer with processing held, so it never races a Freeze change. Settings are
// relaxed atomics written on the main thread and read by voices.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/effects/time/GrainKernels.h"
#include "framework/core/SampleDataProviderInterface.h"

namespace Dvk::Fx {

class DvkGranulator : public DvkEffect, public Halvern::ISampleDataProviderInterface {
public:
    class Voice;
    class DvkGranulatorSettings;

    enum Parameter : int32_t {
        kRange = 5,
        kSimult,
        kShape,
        kReverse,
        kLength,
        kSteal,
        kTrigger,
        kFeedback,
        kPitch,
        kSustain,
        kSkew,
        kPan,
        kFreeze,
        kFine,
        kLevel,
        kNumParameters
    };

    static constexpr std::string_view kTypeId = "@Granulator";
    static const ParameterTable kParameterTable;

    DvkGranulator(InstrumentServices* instrument, const std::string& uid);
    ~DvkGranulator() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkGranulator>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    void setParameter(int32_t index, float value) noexcept override;

    bool setProgramState(const picojson::value& value, bool fullState) override;
    void getProgramState(picojson::value& object, bool forState) override;

    bool clearsOnTransportStart() const override;
    bool clearsOnTransportStop() const override;

    // The envelope display: one waveform, "Shape".
    int32_t getNumWaveforms() override { return 1; }
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t index, int32_t width, int32_t cycles) override;
    std::string getWaveformName(int32_t index) override;

    DvkGranulatorSettings& getGranulatorSettings() noexcept { return *granulatorSettings; }
    const DvkGranulatorSettings& getGranulatorSettings() const noexcept { return *granulatorSettings; }
    // The last restored loop, oldest sample first (read by starting voices, processing held
    // while it changes).
    const StereoRingBuffer& getLoadedFrozenBuffer() const noexcept { return loadedFrozenBuffer; }

    // Grain length in seconds of a "Length" value with the current settings.
    float grainSeconds(float length) const noexcept;

private:
    std::unique_ptr<DvkGranulatorSettings> granulatorSettings;
    StereoRingBuffer loadedFrozenBuffer;
};

} // namespace Dvk::Fx

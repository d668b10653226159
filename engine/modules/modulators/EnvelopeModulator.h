#pragma once
// Dvk::DvkEnvelopeModulator: what the two envelope modulators ("@ADSR", "@ADSRxt") share as
// modules: three outputs ("Env", "Stage", "Inverted"), one display waveform named after the
// preset, time parameters whose display range comes from the settings (cubic mapping), and
// contextual triggering by the MIDI stream when the module runs at a processing level other
// than per note (one voice, started by note-ons according to the settings' triggering mode and
// released by note-offs unless the envelope says otherwise).
//
// Threading: processMidiEvent and the voices on the audio thread; ranges, texts and the display
// on the main thread (see AdsrEnvelope.h for the settings).

#include <cstdint>
#include <string>
#include <utility>

#include "engine/model/DvkModulator.h"
#include "framework/core/SampleDataProviderInterface.h"

namespace Dvk::Mod {

class DvkEnvelopeModulator : public DvkModulator, public Halvern::ISampleDataProviderInterface {
public:
    // `retriggerIndex`: the envelope's "Retrigger" gate parameter, which contextual triggering
    // drives on the running voice.
    DvkEnvelopeModulator(InstrumentServices* instrument, const std::string& uid, int32_t retriggerIndex);

    std::pair<float, float> getParameterRange(int32_t index) const override;
    float normalizeDisplayValue(int32_t index, float x) const override;
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    void processMidiEvent(const uint8_t* bytes) noexcept override;

    int32_t getNumModulationOutputs() const noexcept override { return 3; }
    std::string getDefaultOutputName(int32_t output) const override;
    bool isEnvelope() const override { return true; }

    // Waveforms: one, the envelope's shape.
    int32_t getNumWaveforms() override { return 1; }
    std::string getWaveformName(int32_t index) override;

    // The settings' (min, max) milliseconds of a time parameter; (0, 100) for other indices.
    virtual std::pair<float, float> timeRange(int32_t index) const noexcept = 0;
    // Time parameter value -> milliseconds with its range.
    float timeMs(int32_t index, float value) const noexcept;

protected:
    virtual bool isTimeParameter(int32_t index) const noexcept = 0;
    // The settings' "globalTriggeringMode" (0 none, 1 first key, 2 legato keys, 3 every note-on).
    virtual int64_t triggeringMode() const noexcept = 0;
    // Whether a note-off releases the contextual voice.
    virtual bool releasesOnNoteOff() const noexcept = 0;

private:
    const int32_t retriggerIndex;
};

} // namespace Dvk::Mod

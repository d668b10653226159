#pragma once
// Dvk::DvkMidiModulator: the base of the MIDI value modulators (velocity, release velocity,
// poly pressure). Each voice holds one value, mapped from a MIDI input in 0..1:
//     mapValue (x) = Min + (Max - Min) x shapeCurve (x, 2 x Shape - 1)
// with "Min" (7), "Max" (8), "Shape" (9) the module's own values. shapeCurve first takes x
// through the input window of the settings "min" .. "max" (MIDI units), then bends it: s = 0 is
// linear, s = 1 the doubly applied ease-out cubic, s = -1 its mirror. A value changes only when
// a MIDI event or a mapping parameter changes (a change re-maps every voice's stored input),
// never per control tick. A display provider draws the mapping curve.
//
// Threading: voice operations on the audio thread (no allocation, no lock); they read the
// module's values and the settings' window (plain values, replaced by state reads with
// processing held). setParameter on the thread that sets parameters; providers on the main
// thread; `waveformVersion` is a plain counter that only tells displays to redraw.

#include <picojson.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/DvkModulator.h"
#include "engine/model/DvkModulatorVoice.h"
#include "framework/core/SampleDataProviderInterface.h"

namespace Dvk::Mod {

class DvkMidiModulator : public DvkModulator, public Halvern::ISampleDataProviderInterface {
public:
    class MidiModulatorSettings;
    class Voice;

    static constexpr int32_t kMin = 7;
    static constexpr int32_t kMax = 8;
    static constexpr int32_t kShape = 9;
    static constexpr int32_t kNumMidiModulatorParameters = 10;

    DvkMidiModulator(InstrumentServices* instrument, const std::string& uid);
    ~DvkMidiModulator() override;

    // "Min", "Max", "Shape" (7 .. 9) over the modulator base's.
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    // The modulator's setParameter; for "Min", "Max" or "Shape" the curve display is told.
    void setParameter(int32_t index, float value) noexcept override;
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    // One voice when contextual, else the module's voice count.
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    // The input window, then the bend by s in -1..1 (0 linear).
    float shapeCurve(float x, float s) const noexcept;
    // Min + (Max - Min) x shapeCurve (x, 2 Shape - 1) with the module's own values.
    float mapValue(float x) const noexcept;

    int32_t getNumWaveforms() override { return 1; }
    // The mapping curve, `width` points over one cycle of inputs.
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t index, int32_t width, int32_t cycles) override;
    std::string getWaveformName(int32_t index) override;

    MidiModulatorSettings& getMidiSettings() const noexcept { return *midiSettings; }

protected:
    // Builds the manager of the concrete class's voices.
    virtual std::unique_ptr<Halvern::IVoiceManager> makeVoiceManager(int32_t voices) = 0;

private:
    std::unique_ptr<MidiModulatorSettings> midiSettings;
};

// "min" and "max" (MIDI units, JSON integers) and the input window they give; the concrete
// module's settings (its extension) are written into and read from the same object.
class DvkMidiModulator::MidiModulatorSettings : public DvkPlugin::Settings {
public:
    int64_t minValue = 0;
    int64_t maxValue = 127;
    float windowStart = 0.0f;
    float windowEnd = 1.0f;
    float windowScale = 1.0f;
    DvkPlugin::Settings* extension = nullptr;

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;
    // windowStart, windowEnd and windowScale from minValue and maxValue.
    void updateWindow() noexcept;
};

class DvkMidiModulator::Voice : public DvkModulator::ModulatorVoice {
public:
    // A steady source (Halvern::ModulationSource::isSteady): its output, depth and depth
    // mode change only with the MIDI events and parameter changes below, which advance the
    // modulation epoch.
    explicit Voice(DvkMidiModulator* owner);

    // For "Min", "Max" or "Shape": mappedValue = mapValue (inputValue).
    void handleParameterChange(int32_t index, float value) noexcept override;
    // The modulator voice's start, then resetValue.
    void start() noexcept override;
    float getOutput(int32_t /*output*/) noexcept override { return mappedValue; }
    void updateOutputs() noexcept override { computeOutput(); }
    // Nothing: the value changes with MIDI events and parameters only.
    virtual void computeOutput() noexcept {}
    // inputValue = 0, mappedValue = mapValue (0).
    virtual void resetValue() noexcept;

    float getMappedValue() const noexcept { return mappedValue; }
    float getInputValue() const noexcept { return inputValue; }

protected:
    // Takes a new input in 0..1 and maps it.
    void setInput(float x) noexcept;
    DvkMidiModulator& getMidiModulator() const noexcept { return *midiModulator; }

private:
    DvkMidiModulator* midiModulator;
    float mappedValue = 0.0f;
    float inputValue = 0.0f;
};

} // namespace Dvk::Mod

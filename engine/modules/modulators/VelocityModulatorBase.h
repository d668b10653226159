#pragma once
// Dvk::DvkMidiModulator: the least of the MIDI-modulator base that the velocity and
// release-velocity modulators need. It maps an input in 0..1 through its "Min" (7), "Max" (8)
// and "Shape" (9) parameters:
//     mapValue (x) = Min + (Max - Min) x shape (x, Shape x 2 - 1)
// The shape curve is an interface (MidiModulatorShape) so that the full MIDI-modulator
// subsystem can supply its own; PowerShape is the default curve used here.
//
// Threading: voice operations on the audio thread (no allocation, no lock); setParameter on
// the thread that sets parameters; the curve change counter is a relaxed atomic read by the
// editor.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/DvkModulator.h"

namespace Dvk {

// The response curve of a MIDI modulator: x in 0..1, amount in -1..1 (0: neutral).
class MidiModulatorShape {
public:
    virtual ~MidiModulatorShape() = default;
    virtual float shape(float x, float amount) const noexcept = 0;
};

// Default curve: x raised to 4^-amount. Amount 0 is linear, positive amounts bend the curve
// upwards (more output at low inputs), negative ones downwards; the ends 0 and 1 stay fixed.
// (The exact curve of the product is supplied by the MIDI-modulator subsystem; this choice
// only has to be monotonic, fixed at the ends and linear at the neutral amount.)
class PowerShape : public MidiModulatorShape {
public:
    float shape(float x, float amount) const noexcept override;
};

class DvkMidiModulator : public DvkModulator {
public:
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
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    // The mapping with the module's own parameters.
    float mapValue(float x) const noexcept;
    // The mapping with given parameter values (a voice passes its modulated ones). The input
    // is taken into 0..1 first.
    float mapValue(float x, float min, float max, float shapeParameter) const noexcept;

    // Raised on every change of "Min", "Max" or "Shape": the editor redraws the curve.
    uint64_t getCurveChangeCount() const noexcept { return curveChanges.load(std::memory_order_relaxed); }
    // Replaces the curve (main thread, before voices run). Null restores the default.
    void setShape(std::shared_ptr<const MidiModulatorShape> curve);

protected:
    // Builds one voice of the concrete class for createVoiceManager.
    virtual std::unique_ptr<Halvern::IVoiceManager> makeVoiceManager(int32_t voices) = 0;

private:
    std::shared_ptr<const MidiModulatorShape> curve;
    std::atomic<uint64_t> curveChanges{0};
};

class DvkMidiModulator::Voice : public DvkModulator::ModulatorVoice {
public:
    explicit Voice(DvkMidiModulator* owner) : ModulatorVoice(owner), midiModulator(owner) {}

    // For "Min", "Max" or "Shape": value = mapValue (input) with the new parameters.
    void handleParameterChange(int32_t index, float value) noexcept override;
    void start() noexcept override;
    float getOutput(int32_t /*output*/) noexcept override { return value; }
    float getValue() const noexcept { return value; }
    float getInput() const noexcept { return input; }
    // input = 0, value = mapValue (0).
    void reset() noexcept;

protected:
    // Takes a new input and maps it.
    void setInput(float x) noexcept;

private:
    float mapped(float x) const noexcept;

    DvkMidiModulator* midiModulator;
    float value = 0.0f;
    float input = 0.0f;
};

} // namespace Dvk

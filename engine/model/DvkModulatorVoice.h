#pragma once
// Dvk::DvkModulator::ModulatorVoice: the voice of every modulator. It is a module voice (so the
// modulator's own parameters, "Mod amount" and "Freeze" included, can be modulated per voice)
// and a Halvern::ModulationSource, the sending end of run-time links, drawing its links from
// the instrument's shared pool.
//
// Concrete modulator voices answer `getOutput` and compute their outputs in `updateOutputs`,
// which controlTick calls unless "Freeze" holds the outputs. Outgoing links are not pushed:
// each receiving voice pulls its sources' outputs in its own control tick.
//
// Threading: controlTick, getOutput, getDepth and getDepthMode run on the audio thread and
// neither allocate nor lock; start and onFreed run on the thread that starts and frees voices.
// Link wiring and removal run on the main thread, serialised with processing by the caller.

#include <cstdint>

#include "engine/model/DvkModulator.h"
#include "framework/core/ModulationSource.h"

namespace Dvk {

class DvkModulator::ModulatorVoice : public DvkPlugin::DvkVoice, public Halvern::ModulationSource {
public:
    explicit ModulatorVoice(DvkModulator* owner);
    ~ModulatorVoice() override;

    DvkModulator& getModulator() const noexcept { return *modulator; }

    int32_t getNumChannels() const noexcept override { return 1; }
    // Incoming links and feedback voice, then updateOutputs unless frozen.
    void controlTick() noexcept override;
    // Renders nothing; the voice never ends by itself.
    bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    void start() noexcept override;
    // Disconnects every outgoing run-time link, then the module voice's onFreed.
    void onFreed() noexcept override;
    void setBypassed(bool bypass) noexcept override;

    // Source side.
    bool isSource() const noexcept override { return true; }
    int32_t getNumOutputs() const noexcept override { return modulator->getNumModulationOutputs(); }
    // 0 (depth mode 0) or 0.5 (any other mode) when bypassed, else the voice's "Mod amount".
    float getDepth() noexcept override;
    int32_t getDepthMode() noexcept override { return modulator->getDepthMode(); }

    // A mono or legato layer moves the sounding voice to another key; `restored` is true when
    // it returns to a key still held after the sounding key was released. The base takes the
    // note and velocity (setNote); envelopes may restart.
    virtual void setLegatoNote(int32_t note, int32_t velocity, bool /*restored*/) noexcept { setNote(note, velocity); }

    // Whether "Freeze" holds the outputs (needs at least 5 parameter values). Inline: every
    // modulator voice asks it at every control tick.
    bool isFrozen() const noexcept {
        return getNumModulationValues() >= 5 && getModulationValue(kFreeze) > 0.5f;
    }

    // ---- amplitude followed sample by sample (a layer's main envelope) ------------------------
    // The layer asks at its note-on whether this voice can give output 0 at the sample rate.
    // A voice that answers true is from then on advanced by renderAmplitude, once per rendered
    // sample of its note, beside its control ticks; the others answer false, and the layer
    // ramps its gain between their control-tick outputs.
    virtual bool startAmplitude() noexcept { return false; }
    // The next n (1 .. kMaxAmplitudeFrames) sample values of output 0 into gains. Answers true
    // when all n equal gains[0] (only gains[0] is then written), false when all n are written.
    virtual bool renderAmplitude(float* gains, int32_t n) noexcept {
        (void)n;
        gains[0] = getOutput(0);
        return true;
    }
    static constexpr int32_t kMaxAmplitudeFrames = 64;

private:
    DvkModulator* modulator;
};

} // namespace Dvk

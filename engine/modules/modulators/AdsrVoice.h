#pragma once
// Dvk::DvkADSR::Voice: one envelope per note (or the module's single contextual voice). Once
// per control tick (unless "Freeze" holds it) the kernel advances and "Env" takes its value.
//
// Segment lengths are whole samples (the integer part of the sample rate x the time), and each
// control tick advances the kernel by a control block's samples (Kernel::advanceBy). A
// modulated module takes a tick's value over the following control block (it glides there), so
// a per-note voice's kernel runs a block ahead of the ticks (advanced once as its note starts):
// "Env" is the exact-time envelope's value at the end of the block that follows each tick, the
// time its targets reach it. A sweep thus starts and ends at the same time at every sample rate
// and block size (whole-tick lengths rounded each segment down to a rate-dependent grid), and
// its targets follow it without lag (the value at the tick's own time left them a control block
// behind, 1.45 ms at 44.1 kHz and 0.33 ms at 192 kHz in blocks of 64: a resonant filter swept
// from the top of its range met a note's start at another time at each rate). The layer's own
// envelope is ticked once more as its note starts; that tick takes the value the kernel
// reached, so it runs alike. A per-note voice takes the note's first value at once: one whose
// delay and attack end within its first tick starts with that tick's value (firstValue), not
// the attack's foot it leaves before any tick, so a target does not start a control block's
// glide away from the envelope (a resonant filter swept by a short attack would ring
// differently at each rate); a longer attack starts at its foot, where the envelope is. The one-sample sustain step of one-shot and looped envelopes follows
// the same rule. As a layer's main envelope (startAmplitude) the voice also runs a twin kernel
// with the same sample lengths, advanced once per rendered sample (renderAmplitude): the
// layer's gain then follows the envelope sample by sample, so an attack shorter than a control
// tick keeps its length wherever the note falls in the host's block. That twin takes every
// change the control kernel takes; its attack is never shorter than kMinimumAttackMs, so no
// note starts with a step (the control outputs, which modulate other modules, keep the exact
// attack). While "realtimeTimeChanges" is on, a running voice follows changes of times (a
// running segment keeps its progress and goes on over the changed remaining time, never fewer
// than 16 ticks' samples), of the sustain level and of the curves; otherwise only new voices
// take them.
//
// Threading: audio thread (see AdsrEnvelope.h); no allocation, no lock.

#include <cstdint>

#include "dsp/core/kernels/Mseg.h"
#include "engine/model/DvkModulatorVoice.h"
#include "engine/modules/modulators/AdsrEnvelope.h"
#include "engine/modules/modulators/EnvelopeAheadTick.h"

namespace Dvk::Mod {

class DvkADSR::Voice : public DvkModulator::ModulatorVoice {
public:
    using Kernel = Halvern::Dsp::MSEG<6, float, &DvkADSR::variableShaper>;
    static constexpr int32_t kMinimumRetimeTicks = 16;
    // The shortest attack of the sample-rate twin. Chosen here: half a millisecond (24 samples
    // at 48 kHz) is as fast as an onset gets before it is heard as a click.
    static constexpr double kMinimumAttackMs = 0.5;

    explicit Voice(DvkADSR* owner);

    void handleParameterChange(int32_t index, float value) noexcept override;
    void start() noexcept override;
    bool isFinished() const noexcept override;
    void noteOff(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void setLegatoNote(int32_t note, int32_t velocity, bool restored) noexcept override;
    void onSettingsChanged() noexcept override;
    // A voice of a per-note module starts its envelope once its layer voice has started.
    void applyInitialModulation() noexcept override;
    void updateOutputs() noexcept override { computeOutput(); }
    // 0 "Env", 1 "Stage" (segment / 5), 2 "Inverted"; other outputs 0.
    float getOutput(int32_t output) noexcept override;

    // One control tick (a block of samples) of the kernel into envelopeValue.
    virtual void computeOutput() noexcept;
    // Restart from rest ("Retrigger" rise, legato restart): output = the start level.
    void restart() noexcept;
    void releaseEnvelope() noexcept;

    bool startAmplitude() noexcept override;
    bool renderAmplitude(float* gains, int32_t n) noexcept override;

    const Kernel& getKernel() const noexcept { return kernel; }
    float getEnvelopeValue() const noexcept { return envelopeValue; }

private:
    // Ticks per second now: sample rate x control rate.
    double ticksPerSecond() const noexcept;
    // Samples per control tick now (at least 1).
    int32_t blockSize() const noexcept;
    // The value a note started now begins at: what its first tick will answer when the delay
    // and attack are over by then (a started copy of the kernel advanced by one block, with the
    // times the voice has at its start), otherwise the start level.
    float firstValue() const noexcept;
    void setTime(int32_t segment, int32_t index, float value) noexcept;
    bool moduleSwitch(int32_t index) const noexcept { return adsr->getParameter(index) > 0.5f; }
    bool isContextual() const noexcept { return adsr->getProcessingLevel() != 0; }
    // The same change applied to the control kernel and its sample-rate twin.
    template <typename Change>
    void forBothKernels(Change change) noexcept {
        change(kernel);
        change(ampKernel);
    }

    DvkADSR* adsr;
    Kernel kernel;
    // The sample-rate twin (see the note above) and its last value.
    Kernel ampKernel;
    float ampValue = 0.0f;
    // Set once the layer follows this voice's amplitude for the note.
    bool followsAmplitude = false;
    // A restart of a followed note blends from the gain it had (ampBlendFrom) into the
    // restarted envelope over ampBlendLength samples; ampBlendLeft counts down.
    float ampBlendFrom = 0.0f;
    int32_t ampBlendLength = 1;
    int32_t ampBlendLeft = 0;
    float envelopeValue = 0.0f;
    // The control kernel's block ahead (applyInitialModulation, startAmplitude, computeOutput).
    EnvelopeAheadTick ahead;
    bool acceptsTimeChanges = true;
};

} // namespace Dvk::Mod

#pragma once
// Dvk::DvkExtendedEnvelope::Voice: one FM envelope stage machine per voice, stepped once per
// control tick. Stage lengths are whole ticks: the integer part of ms x 0.001 x tickScale x
// syncScale, with tickScale = ticks per second x the "Timescale" factor and syncScale the
// factor that makes the five timed stages last one "Sync" division (1 without one). A stage
// of L ticks runs L + 1 ticks from where it began to exactly its target.
//
// A step gives the level where the stage machine stands and moves it on a tick, so every start
// of the machine (a note, "Retrigger", a legato key) takes the step that gives the level at the
// start at once: a tick then gives the level at the end of its own block, as the envelope
// module's ticks do. A modulated module takes a tick's value over the following control block
// (it glides there), so a per-note voice's machine runs one block further ahead of the ticks
// (EnvelopeAheadTick): as its note starts, and at a legato key (which, as a note-on, comes
// between ticks), it steps once more, and each tick then gives the level at the end of the block
// that follows it, the time its targets reach it (the step at the tick's own time left them two
// control blocks behind, a lag that differs with the rate). The layer's tick as its note starts
// takes the level that second step gave.
//
// Changes of times and curves take effect at the next entry of the stage; the sustain level
// is heard at once while sustaining.
//
// Threading: audio thread (see ExtendedEnvelope.h); no allocation, no lock.

#include <cstdint>

#include "dsp/instruments/fm6/Fm6Envelope.h"
#include "engine/model/DvkModulatorVoice.h"
#include "engine/modules/modulators/EnvelopeAheadTick.h"
#include "engine/modules/modulators/ExtendedEnvelope.h"

namespace Dvk::Mod {

class DvkExtendedEnvelope::Voice : public DvkModulator::ModulatorVoice {
public:
    explicit Voice(DvkExtendedEnvelope* owner);

    void handleParameterChange(int32_t index, float value) noexcept override;
    void start() noexcept override;
    bool isFinished() const noexcept override;
    void noteOff(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void setLegatoNote(int32_t note, int32_t velocity, bool restored) noexcept override;
    void applyInitialModulation() noexcept override;
    void setTempo(float bpm) noexcept override;
    // As the layer's envelope: the layer's tick as the note starts takes the block ahead; the
    // layer follows the ticks (answers false).
    bool startAmplitude() noexcept override;
    void updateOutputs() noexcept override { computeOutput(); }
    // 0 "Env", 1 "Stage" (stage / 5), 2 "Inverted"; other outputs 0.
    float getOutput(int32_t output) noexcept override;

    virtual void computeOutput() noexcept;

    const Vantor::Q6Z::FM6::Fm6Envelope& getStageMachine() const noexcept { return stageMachine; }
    float getEnvelopeValue() const noexcept { return envelopeValue; }
    float getTickScale() const noexcept { return tickScale; }
    float getSyncScale() const noexcept { return syncScale; }

private:
    int64_t lengthOf(int32_t index) const noexcept;
    float curveOf(int32_t curveIndex, int64_t length) const noexcept;
    void updateLength(int32_t index) noexcept;
    void updateCurve(int32_t curveIndex) noexcept;
    void updateAll() noexcept;
    void updateSyncScale() noexcept;
    void startStageMachine() noexcept;
    // A per-note voice's start of its stage machine a block ahead (see the note above);
    // answers the level at the end of the first block.
    float startAhead() noexcept;
    // One step of the stage machine: the level where it stands; it moves on a tick.
    float step() noexcept;
    bool isContextual() const noexcept { return envelope->getProcessingLevel() != 0; }

    DvkExtendedEnvelope* envelope;
    Vantor::Q6Z::FM6::Fm6Envelope stageMachine;
    float envelopeValue = 0.0f;
    float tickScale = 1.0f;
    float syncScale = 1.0f;
    // The release has run out without a loop restarting the envelope.
    bool released = false;
    EnvelopeAheadTick ahead;
};

} // namespace Dvk::Mod

#pragma once
// Dvk::DvkExtendedEnvelope::Voice: one FM envelope stage machine per voice, stepped once per
// control tick. Stage lengths are whole ticks: the integer part of ms x 0.001 x tickScale x
// syncScale, with tickScale = ticks per second x the "Timescale" factor and syncScale the
// factor that makes the five timed stages last one "Sync" division (1 without one). A stage
// of L ticks runs L + 1 ticks from where it began to exactly its target.
//
// Changes of times and curves take effect at the next entry of the stage; the sustain level
// is heard at once while sustaining.
//
// Threading: audio thread (see ExtendedEnvelope.h); no allocation, no lock.

#include <cstdint>

#include "dsp/instruments/fm6/Fm6Envelope.h"
#include "engine/model/DvkModulatorVoice.h"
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
    bool isContextual() const noexcept { return envelope->getProcessingLevel() != 0; }

    DvkExtendedEnvelope* envelope;
    Vantor::Q6Z::FM6::Fm6Envelope stageMachine;
    float envelopeValue = 0.0f;
    float tickScale = 1.0f;
    float syncScale = 1.0f;
    // The release has run out without a loop restarting the envelope.
    bool released = false;
};

} // namespace Dvk::Mod

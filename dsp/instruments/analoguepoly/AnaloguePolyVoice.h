#pragma once
// Vantor::Q6Z::AnaloguePoly::AnaloguePolyVoice: the analogue polysynth's state in one pooled voice and its
// sound path. At the control tick (every int(0.001 x rate) samples) it steps its envelopes, its
// modulation (Env 3, two LFOs, the routes) and computes every exponential it needs; per sample
// it runs oscillator 1 (single or quad), the sub oscillator, oscillator 2 with its equaliser and
// drive, the mixer with drive, the one-pole chain with variable slope and the saturating
// resonator, the amplifier's shaping stage and the doubling delay, and adds the result to the
// stereo outputs. The doubling ring is part of the voice, so nothing allocates while playing.
//
// Threading: a voice belongs to one synth and is touched only on its processing thread.

#include "dsp/core/base/Q6Random.h"
#include "dsp/core/helpers/SmoothedBiquad.h"
#include "dsp/instruments/analoguepoly/AnaloguePolySettings.h"
#include "dsp/parts/mod/ImpulseOscillators.h"

#include <cstdint>

namespace Vantor::Q6Z::AnaloguePoly {

// The hard clip at +-threshold smoothed by averaging over the step from the previous input.
struct AnaloguePolyLimiter {
    float sign = 1.0f;
    float previous = 0.0f;
    float process(float x, float threshold) noexcept;
};

// What a starting (or changing) note brings with it.
struct AnaloguePolyNote {
    int32_t note = 60;
    int32_t velocity = 127;
    float pressure = 0.0f;
    float semitones = 0.0f; // event transposition + fine, relative to the note
    float level = 1.0f;     // the note-on record's gain
    float glideStart = -1000.0f;
    float bendSemitones = 0.0f;
    // The synth-wide LFOs at the note's first sample.
    float lfoPhase[2] = {0.0f, 0.0f};
    int32_t lfoNoiseIndex[2] = {0, 0};
    AnaloguePolyDrift lfoDrift[2];
};

class AnaloguePolyVoice {
public:
    static constexpr int kRingSize = 10000;
    enum EnvelopeStage { kAttack, kDecay, kRelease, kKill };

    void start(const AnaloguePolySettings& s, const AnaloguePolyNote& note, uint16_t noiseSeed) noexcept;
    // A legato or retriggered note: restart moves envelopes, Env 3 and LFOs back to their start.
    void changeNote(const AnaloguePolySettings& s, const AnaloguePolyNote& note, bool restart, bool glideAll) noexcept;
    void release() noexcept;
    // Fast fade to silence with the given per-tick coefficient.
    void kill(float coefficient) noexcept;
    void setPressure(int value) noexcept;
    // Transport alignment: the synced LFO i takes the phase (-1..1).
    void alignSyncedLfo(int i, float phase) noexcept {
        if (lfo[i].synced)
            lfo[i].phase = phase;
    }
    // Adds `frames` samples to left/right (either may be null: nothing written). False once the
    // voice has died away.
    bool render(const AnaloguePolySettings& s, float* left, float* right, int frames, int voiceState) noexcept;

    // 0 while both oscillators stand still, else 1.0 in the attack and the amplifier level after.
    float stealLevel() const noexcept {
        return oscillatorsStill ? 0.0f : (ampStage == kAttack ? 1.0f : ampLevel);
    }
    float getCurrentPitch() const noexcept { return currentPitch; }
    float getOsc1Frequency(int i) const noexcept { return osc1Frequency[i]; }
    float getOsc2Frequency() const noexcept { return osc2Frequency; }
    float getDoublingMaxDelay() const noexcept { return maxDelay; }
    float getAmpLevel() const noexcept { return ampLevel; }
    float getFilterLevel() const noexcept { return filterLevel; }
    float getSlot(int i) const noexcept { return slots[i]; }
    float getEnv3Output() const noexcept { return env3.output; }
    float getLfoValue(int i) const noexcept { return lfo[i].value; }
    float getLfoFade(int i) const noexcept { return lfo[i].fade.factor; }
    float getOsc1Position() const noexcept { return osc1Position; }
    float getOsc2Position() const noexcept { return osc2Position; }
    int32_t getNote() const noexcept { return note; }
    float lastLeft = 0.0f, lastRight = 0.0f;

private:
    void setPitchTarget(const AnaloguePolySettings& s, const AnaloguePolyNote& n) noexcept;
    void setDoublingDelay(const AnaloguePolySettings& s, const AnaloguePolyNote& n) noexcept;
    // LFOs and Env 3 from their start; `restart`: a restarting note change (not a fresh voice).
    void startModulation(const AnaloguePolySettings& s, const AnaloguePolyNote& n, bool restart) noexcept;
    void tick(const AnaloguePolySettings& s, int voiceState) noexcept;
    void tickModulation(const AnaloguePolySettings& s) noexcept;
    void tickPitches(const AnaloguePolySettings& s, int voiceState) noexcept;
    void tickShapesAndLevels(const AnaloguePolySettings& s) noexcept;
    void tickFilterAndAmp(const AnaloguePolySettings& s) noexcept;
    float processOsc2Eq(const AnaloguePolySettings& s, float o2, bool pitchRoute, bool settled) noexcept;
    void renderPiece(const AnaloguePolySettings& s, float* left, float* right, int count) noexcept;
    void processChain(const AnaloguePolySettings& s, float o1, float subSample, float o2, float n, bool cutoffRoute,
                      float cutoffFactor) noexcept;
    bool finishRender() noexcept;
    float processAmp(const AnaloguePolySettings& s, float x) noexcept;
    float processDoubling(float x) noexcept;
    static void stepEnvelope(float& level, int32_t& stage, const AnaloguePolyEnvelopeSettings& e,
                             float killCoefficient) noexcept;

    // Pitch and note.
    int32_t note = 60;
    float targetPitch = 0.0f, currentPitch = 0.0f, bend = 0.0f, osc1Pitch = 0.0f, osc2Pitch = 0.0f;
    float velocityValue = 1.0f, velocityCutoff = 0.0f, pressure = 1e-8f, noteLevel = 1.0f;
    // Control tick.
    int32_t tickCountdown = 1, period = 44;
    float inversePeriod = 1.0f / 44.0f;
    bool oscillator2Tick = false, firstTick = true;
    // Envelopes.
    float filterLevel = 0.0f, ampLevel = 0.0f, killCoefficient = 0.0f;
    bool oscillatorsStill = false; // the last block's oscillator frequencies added up to < 1e-6
    int32_t filterStage = kAttack, ampStage = kAttack;
    // Modulation.
    AnaloguePolyLfo lfo[2];
    AnaloguePolyEnv3 env3;
    float lfo1Depth = 0.0f, freeAmount = 0.0f, lfo2Amount = 0.0f, controllerCutoff = 0.0f;
    float slots[kSlotCount] = {};
    float panTarget = 0.5f;
    // Oscillators.
    bool quad = false;
    MorphOscillator osc1, sub;
    UnisonMorphOscillator quadOsc;
    SyncNoiseOscillator osc2;
    NoiseLcg16 noise;
    float osc1Frequency[5] = {};
    float osc2Frequency = 0.0f;
    float osc1Position = 0.0f, osc2Position = 0.0f;
    float shape1Base = 0.0f, shape2Base = 0.0f, subShape = 0.0f;
    float envShape1 = 0.0f, envShape2 = 0.0f; // the smoothed filter-envelope-to-shape amounts
    float source1[2] = {}, source2[2] = {};
    // Per-sample ramps over one tick: oscillator 1, oscillator 2, ring, sub.
    float level[4] = {}, levelStep[4] = {};
    float resonatorK = 0.0f, resonatorKStep = 0.0f, resonatorLimit = 1.0f;
    float onePole = 1.0f, onePoleStep = 0.0f;
    float slope = 4.0f, resonatorGain = 0.0f;
    float pan = 0.5f, panStep = 0.0f;
    float ampGain = 0.0f, ampGainStep = 0.0f, ampGainSmoothed = 0.0f;
    float width = 0.7f, mixerDrive = 0.0f, mixerDriveExtra = 0.0f, ampShape = 0.0f;
    // Oscillator 2 equaliser and drive.
    SmoothedBiquad equaliser;
    float eqFreqTarget = 0.6f, eqFreqPosition = 0.6f, eqGainTarget = 1.0f, eqGain = 1.0f, eqDesign = 1000.0f;
    float eqDrive = 1.5f, eqPrevious = 0.0f;
    // The frequency, gain and rate of the equaliser's last design (rate 0: none yet).
    float eqDesignedFrequency = 0.0f, eqDesignedGain = 0.0f, eqDesignedRate = 0.0f;
    int32_t eqCountdown = 0;
    // Filter, mixer and amplifier states.
    float chain[5] = {};
    float resonatorS = 0.0f, resonatorB = 0.0f;
    float highFollower = 0.5f, highPrevious = 0.0f;
    AnaloguePolyLimiter highLimiter{1.0f, 0.0f};
    float mixFollower = 0.0f;
    AnaloguePolyLimiter mixLimiter{1.0f, 0.0f};
    float ampFollower = 0.0f;
    AnaloguePolyLimiter ampLimiter{-1.0f, 0.1f};
    float dcState = 0.0f;
    // Doubling.
    bool doubling = false, crossfading = false;
    int32_t writeIndex = 0;
    float readPosition = 0.0f, secondPosition = 0.0f, crossfade = 0.0f, crossfadeStep = 0.0f;
    float maxDelay = 0.0f, halfDelay = 0.0f, readIncrement = 1.0f;
    float ring[kRingSize];
};

} // namespace Vantor::Q6Z::AnaloguePoly

#pragma once
// Vantor::Q6Z::FMBass::FMBassVoice: one note of the FM bass. A sine fundamental with sub-octave and
// octave-up sines; a harmonic pair of sines restarted at every fundamental cycle that slides from
// "Freq 1" toward "Freq 2" within the cycle, shaped by an amplitude contour of the fundamental
// (saw, sine or triangle) and a distortion envelope; an optional kick-in sweep that replaces the
// note's start; coloured noise; a stereo ladder filter with its envelope; the amplifier with
// velocity, master gain and unison panning; a 20 Hz DC blocker. Pitch, glide, the pitch envelope,
// the LFO and the random modulator are computed here from the synth's settings.
//
// The contour oscillator of the saw and triangle shapes is a plain phase ramp at the fundamental
// frequency: only its shape (a 0..1 ramp and a triangle) and its cycle start are used, both as a
// gain contour, so no band limiting is needed.
//
// Threading: voices run only on the synth's audio thread and read its settings without locks.

#include "dsp/core/helpers/TptOnePole.h"
#include "dsp/parts/common/LadderFilter.h"
#include "dsp/instruments/fmbass/FMBassNoise.h"
#include "dsp/instruments/fmbass/FMBassSettings.h"
#include "dsp/parts/synth/Q6KrxSynthVoice.h"

namespace Vantor::Q6Z::FMBass {

// An exponential segment generator: level += (target − level) × coefficient per sample. In its
// attack (peak 1, target 1.5) passing the peak switches to the decay toward the sustain level.
// A level within kFloor of 0 is set to 0 (some 600 dB down): decaying toward 0 its steps would
// otherwise reach the denormal range, where every operation takes many times its normal time, and
// stay there for good (a step below the level's last bit leaves it unchanged). kFloor times the
// smallest coefficient (about 1e-7, the longest decay at 192 kHz) is still a normal number.
struct FMBassEnvelope {
    static constexpr float kFloor = 1e-30f;

    float level = 1e-6f;
    float peak = 1.0f;
    float target = 1.5f;
    const float* coefficient = nullptr;
    const FMBassEnvelopeCoefficients* stages = nullptr;

    void startAttack(const FMBassEnvelopeCoefficients& set) noexcept {
        stages = &set;
        level = 1e-6f;
        peak = 1.0f;
        target = 1.5f;
        coefficient = &set.attack;
    }
    // Starts at `from` already in the decay (the AM-shape envelope).
    void startDecay(float from, const float& decay, float toward) noexcept {
        stages = nullptr;
        level = from;
        peak = 999.9f;
        target = toward;
        coefficient = &decay;
    }
    void release(const float& releaseCoefficient) noexcept {
        peak = 999.9f;
        target = 0.0f;
        coefficient = &releaseCoefficient;
    }
    float step() noexcept {
        level += (target - level) * *coefficient;
        if (level < kFloor && level > -kFloor)
            level = 0.0f;
        if (level > peak) {
            level = peak;
            peak = 999.9f;
            if (stages != nullptr) {
                coefficient = &stages->decay;
                target = stages->sustain;
            }
        }
        return level;
    }
};

class FMBassVoice final : public Q6KrxSynthVoiceBase {
public:
    void attach(FMBassSettings* owner) noexcept { settings = owner; }

    void start(const Q6NoteOn& event) noexcept override;
    void retrigger(const Q6NoteOn& event) noexcept override { start(event); }
    void legato(const Q6NoteOn& event) noexcept override { changeNote(event); }
    void glideTo(const Q6NoteOn& event) noexcept override { changeNote(event); }
    void noteOff(const Q6NoteOn& event) noexcept override;
    void stopFast() noexcept override;
    void kill() noexcept override {}
    bool render(float* left, float* right, int frames) noexcept override;
    float getLevel() const noexcept override { return reportedLevel; }
    bool isSounding() const noexcept override { return !stopped && !released; }

    // For tests and the owner.
    float getFrequency() const noexcept { return frequency; }
    float getPitchEnvelope() const noexcept { return pitchEnvValue; }
    float getLfoValue() const noexcept { return lfoValue; }
    float getRandomValue() const noexcept { return randomValue; }
    float getGlidedPitch() const noexcept { return glided; }
    float getAmEnvelope() const noexcept { return amEnv.level; }
    float getAmplifierEnvelope() const noexcept { return ampEnv.level; }
    int getKickInSamples() const noexcept { return kickDone ? kickSamples : -1; }
    float getFundamentalPhase() const noexcept { return fundamentalPhase; }
    float getPairFrequencyA() const noexcept { return pairFrequency[0]; }
    float getPairFrequencyB() const noexcept { return pairFrequency[1]; }
    const SyncLfoVoice& getLfo() const noexcept { return lfo; }
    float getLastFilterInput(int channel) const noexcept { return lastFilterInput[channel & 1]; }
    int getUnisonIndex() const noexcept { return unisonIndex; }

private:
    void changeNote(const Q6NoteOn& event) noexcept;
    void setUnison(const Q6NoteOn& event) noexcept;
    float notePitch(int note) const noexcept;
    void controlTick() noexcept;
    float currentFrequency() noexcept;
    void restartPair(float fmEnvelope) noexcept;
    void startKickIn(float keytrack, float fmEnvelope) noexcept;
    float kickInSample(float distortionPower) noexcept;
    float normalSection(float f, float keytrack, float distortionPower, float fmEnvelope, float& fundamental,
                        float& octave, float& sub) noexcept;
    float contour(float f, float G, float fundamental, bool fundamentalWrapped, bool& cycleStart) noexcept;
    void setFilterCoefficients(float cutoffHz) noexcept;

    FMBassSettings* settings = nullptr;
    float rate = 44100.0f;

    // Modulators.
    SyncLfoVoice lfo;
    CurveModulatorVoice random;
    float lfoValue = 0.0f;
    float randomValue = 0.0f;
    int controlCounter = 1;
    int pitchEnvStage = 0;
    float pitchEnvTime = 0.0f;
    float pitchEnvValue = 0.0f;
    float pitchEnvStartLevel = 0.0f;
    float pitchEnvReleaseValue = 0.0f;

    // Pitch.
    float pitch = 0.0f;
    float glided = 0.0f;
    float glideTarget = 0.0f;
    float frequency = 0.0f;
    static constexpr float kNoLogHz = 1e30f; // no frequency computed yet
    float lastLogHz = kNoLogHz;              // the log frequency of lastFrequency
    float lastFrequency = 0.0f;
    int unisonIndex = 0;
    float detune = 0.0f;

    // Sines.
    float fundamentalPhase = 0.0f;
    float subPhase = 0.0f;
    float octavePhase = 0.0f;
    float contourPhase = 0.0f;

    // Harmonic pair.
    float pairPhase[2] = {0.0f, 0.0f};
    float pairFrequency[2] = {0.0f, 0.0f};
    float pairTarget[2] = {0.0f, 0.0f};
    bool firstRestart = true;
    bool afterKick = false;

    // AM contour.
    int amShape = 1;
    float power = 1.0f;
    float powerCoefficient = 0.0f;
    OnePoleTpt amLowPass;

    // Kick-in.
    bool kickEnabled = false;
    bool kickDone = true;
    bool kickPending = false;
    int kickSamples = 0;
    float kickLength = 1.0f;
    float kickOctaves = 0.0f;
    float kickEndFrequency = 0.0f;
    float kickM = 1.0f;
    float kickLambda = 1.0f;
    float kickStartPhase = 0.0f;
    float kickPhase = 0.0f;
    float kickLevel = 0.0f;
    float kickCurve = 0.0f;

    // Envelopes.
    FMBassEnvelope fmEnv, ampEnv, amEnv, distEnv, filterEnv, noiseEnv;

    // Velocity.
    float velocityLinear = 1.0f;
    float velocityCurve = 1.0f;
    float ampVelocity = 1.0f;
    float harmVelocity = 1.0f;

    // Noise and filter.
    FMBassNoise noise[2];
    bool noiseStereo = true;
    LadderFilter filter[2];
    float cutoffPosition = 1.0f;
    float resonance = 0.0f;
    float resonanceCoefficient = 0.0f;
    float coefficientCutoff = -1.0f; // the cutoff (Hz) and resonance of the filters' coefficients
    float coefficientResonance = 0.0f;
    float lastFilterInput[2] = {0.0f, 0.0f};
    // The two filters hold the same state (they were cleared together and have taken the same
    // inputs since): the left one alone runs, and the right one's stages are stale until they part.
    bool filtersTogether = true;
    float lastLogCutoff = kNoLogHz; // the log cutoff of lastCutoffHz
    float lastCutoffHz = 0.0f;

    // Level ramps: fundamental, sub, octave, master × expression.
    float levels[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool subSounds = true; // the sub and octave levels are not 0 somewhere in this block
    bool octaveSounds = true;
    float unisonGain[2] = {1.0f, 1.0f};

    OnePoleTpt dcBlock[2];
    float reportedLevel = 0.0f;
};

} // namespace Vantor::Q6Z::FMBass

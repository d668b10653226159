#pragma once
// Vantor::Q6Z::EPiano::ElectricPianoVoice: one voice of the tine electric piano, kept in the payload of a
// pooled voice. A tine oscillator whose amplitude decays is read through a two-term pickup
// (an electrostatic and an electromagnetic distance law, each with a slow DC tracker), shaped by
// a hard peak or a soft attack ramp and soft-clipped; an optional bell partial is heard dry and
// through the pickup, and optional hammer noise (two lowpassed noise lanes of the instrument,
// crossed left and right) is added.
//
// Threading: started and rendered on the thread that processes the instrument; no allocation.

#include <cstdint>

namespace Vantor::Q6Z::EPiano {

// The instrument's values that voices read, computed when a parameter changes.
struct ElectricPianoSettings {
    float sampleRate = 44100.0f;
    float attack = 0.5f;
    float releaseFactor = 0.0f;
    float peakDecayFactor = 0.0f;
    float pickupType = 0.0f;
    float attackVelocity = 0.0f;
    float bellDryLevel = 0.0f;
    float bellPickupLevel = 0.0f;
    float bellDecayFactor = 0.0f;
    int32_t bellTune = 30;
    float bellTuneKeytrack = 1.0f;
    float bellKeytrack = 0.0f;
    float noiseLevel = 0.0f;
    float noiseDecayFactor = 0.0f;
    float pitchBend = 1.0f;
    float expression = 1.0f;
    bool sustain = false;
};

// The noise lanes a voice reads this block: lane `lane` of the two buffers, from frame 0.
struct ElectricPianoNoise {
    const float* a = nullptr;
    const float* b = nullptr;
};

struct ElectricPianoVoice {
    static constexpr float kSilence = 0.000001f;

    // Starts the voice for `note` at `velocity` after `delay` samples; `values` is the
    // instrument's normalised value array.
    void start(const ElectricPianoSettings& settings, const float* values, int note, int velocity, int delay) noexcept;
    // Adds `frames` frames to the outputs; false once the tine has died away.
    bool render(const ElectricPianoSettings& settings, const float* values, ElectricPianoNoise noise, float* left,
                float* right, int frames) noexcept;
    // Key (or pedal) up: the tine decays with the release factor; envelope, bell and noise go on.
    void release(const ElectricPianoSettings& settings) noexcept;

    bool hasNoise() const noexcept { return noiseOn; }
    bool hasBell() const noexcept { return bellOn; }
    float amplitude() const noexcept { return a; }

    int32_t note;
    int32_t startDelay;
    float rate;
    bool held;
    // The key went up before the voice's first sample (a note of no length, or one whose note-off
    // came before its queued start): the voice is released as it starts. Kept by `start`.
    bool releaseAtStart;
    float lastLeft, lastRight;

    // pitch
    float tinePhase, tineIncrement, pitchTarget, pitch, voicePitch;
    // tine
    float a, decayFactor;
    // envelope
    bool hard;
    float peak, peakDecay, ramp, rampStep;
    // level
    float levelTarget, level, velocityLevel, smoothing;
    // pickup
    float offsetA, offsetB, spreadA, spreadB, trackA, trackB, weightA, weightB;
    // clipper
    float drive, makeup;
    // bell
    bool bellOn;
    float bellPhase, bellIncrement, bellTuneKeytrack, bellAmplitude, bellDecay, bellDry, bellPickup;
    // noise
    bool noiseOn;
    float noiseLevel, noiseAmplitude, noiseDecay, noiseRamp, noiseRampStep, noiseCoefficient, lowA, lowB, randomGain,
        randomPhase, randomRate, randomness;

private:
    void updateHeldDecay(const float* values) noexcept;
};

} // namespace Vantor::Q6Z::EPiano

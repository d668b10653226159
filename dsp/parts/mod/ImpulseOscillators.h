#pragma once
// Vantor::Q6Z band-limited impulse oscillators: every discontinuity of the ideal waveform (a
// phase wrap, a pulse edge, a hard-sync reset) is written as a band-limited impulse from the
// library's one impulse table into a 16-sample ring of future samples; the ring is read a sample
// a step and a leaky integrator turns the impulses back into steps.
// - BlitRing: the 16-sample impulse accumulator.
// - MorphOscillator: one shape control morphs triangle, sawtooth, square and narrowing pulse; it
//   reports where in the sample its phase wrapped (for hard sync).
// - UnisonMorphOscillator: five of them with their own increments and one shared shape, summed.
// - SyncNoiseOscillator: sawtooth to pulse, hard-synced to another oscillator's wrap, its
//   negative shapes cross-fading to a resampled noise input.
// Increments (dt) are cycles per sample. An increment that is not a positive number writes no
// edges and holds the phase (an edge's position would divide by it).
//
// Threading: each object belongs to one voice on the audio thread; nothing allocates or locks.

#include <array>

namespace Vantor::Q6Z {

struct BlitRing {
    int writeIndex = 0;
    float ring[16] = {};

    void reset() noexcept;
    // Adds the impulse `position` samples past its discontinuity (0..1, clamped) with the given
    // amplitude; amplitudes of magnitude 0.001 or less add nothing.
    void addImpulse(float position, float amplitude) noexcept;
    // The current slot's value; the slot is cleared and the ring moves on (inline: every
    // oscillator reads one or two rings per sample).
    float next() noexcept {
        const float value = ring[writeIndex];
        ring[writeIndex] = 0.0f;
        writeIndex = (writeIndex + 1) & 15;
        return value;
    }
};

class MorphOscillator {
public:
    MorphOscillator() noexcept { init(0.0f); }
    // Clears the rings and flags; phase 0 and the integrators at their starting values.
    void init(float sampleRate) noexcept;
    // x < 0: triangle mixed in by −x; 0..1: sawtooth to square; 1..2: a pulse narrowing toward
    // width 1 (callers keep x in −1..1.99).
    void setShape(float x) noexcept;
    // One sample; syncOut (may be null) gets −1, or on a wrap the part of this sample that lay
    // before it (0..1).
    float process(float dt, float* syncOut) noexcept;
    // `count` samples at one increment into out[0..count), each what `process` gives; syncOut
    // (may be null) gets each sample's report.
    void run(float dt, float* out, float* syncOut, int count) noexcept;

    float getPhase() const noexcept { return phase; }
    float getPulseWidth() const noexcept { return pulseWidth; }

private:
    BlitRing squareRing;
    BlitRing mainRing;
    bool high = false;
    bool halfPending = false;
    float triangleMix = 0.0f;
    float sawWeight = 1.0f;
    float pulseWidth = 0.5f;
    float phase = 0.0f;
    float output = 0.0f;
    float square = 0.0f;
};

class UnisonMorphOscillator {
public:
    static constexpr int kVoices = 5;
    void init(float sampleRate) noexcept;
    void setShape(float x) noexcept;
    // The sum of the five voices; syncOut reports voice 1.
    float process(float dt1, float dt2, float dt3, float dt4, float dt5, float* syncOut) noexcept;
    // `count` samples at fixed increments (dt[0..4]), each what `process` gives (up to 64 a call).
    void run(const float* dt, float* out, float* syncOut, int count) noexcept;

private:
    std::array<MorphOscillator, kVoices> voices;
};

class SyncNoiseOscillator {
public:
    SyncNoiseOscillator() noexcept { init(); }
    void init() noexcept;
    // As MorphOscillator's, with −x feeding the noise mix instead of a triangle.
    void setShape(float x) noexcept;
    // Jumps to phase x and sets the output to the waveform's value there, so a reset does not
    // click.
    void setPhase(float x) noexcept;
    void setRandomPhase() noexcept;
    // The noise input's resampling rate, steps per sample.
    void setNoiseRate(float rate) noexcept { noiseRate = rate; }
    // One sample. syncPos is the master's syncOut of this sample (−1: no wrap); with syncOn the
    // increment is first moved out of the band just around the master's.
    float process(float dt, float noiseIn, float syncPos, float masterDt, bool syncOn) noexcept;

    // A slave increment whose ratio to the master's lies in (0.988, 1) becomes 0.988 of it, one
    // in [1, 1.096824) becomes 1.096824 of it; others are kept.
    static float syncedIncrement(float dt, float masterDt) noexcept;
    float getPhase() const noexcept { return phase; }

private:
    void wrapAndEdges(float& p, float dt) noexcept;

    BlitRing mainRing;
    bool high = true;
    float noiseMix = 0.0f;
    float sawWeight = 1.0f;
    float pulseWidth = 0.5f;
    float phase = 0.0f;
    float output = 0.5f;
    float result = 0.5f;
    float noisePhase = 1.0f;
    float noiseRate = 0.0f;
    float noiseInput = 0.0f;
    float noisePrevious = 0.0f;
    float noiseCurrent = 0.0f;
};

} // namespace Vantor::Q6Z

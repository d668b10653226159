#pragma once
// Vantor::Q6Z::FM6::Fm6SampleLayer: the attack-sample layer of one FM synth voice: playback of
// the synth's chosen sample at the note's pitch, a velocity-dependent one-pole low-pass, and a
// straight-line decay (one-shot samples) or release (looped samples) ramp of its level.
//
// Threading: part of a voice, touched only by the thread that renders the synth. The layer holds
// its own reference to the sample item from start until it stops, so the synth may swap the
// sample (on the main thread) while voices still play the previous one.

#include "dsp/parts/content/SampleVoice.h"

#include <cstdint>

namespace Vantor::Q6Z::FM6 {

struct Fm6SampleStart {
    float semitones = 0.0f;
    float rateScale = 0.0f; // pitch factor / output rate
    bool looped = false;
    float decay = 0.0f;    // "Sample Decay/Release", 0..1
    float velocity = 1.0f; // 0..1
    float sampleVel = 0.0f;
    float rate = 44100.0f;
};

struct Fm6SampleLayer {
    SampleVoice sampleVoice{};
    float brightness = 0.0f;
    float brightnessGain = 1.0f;
    float filterState = 0.0f;
    float sampleLevel = 0.0f;
    float sampleLevelTarget = 0.0f;
    float sampleLevelStep = 0.0f;
    int64_t sampleLevelRemaining = -1;

    Fm6SampleLayer() noexcept { sampleVoice.holdsReference = true; }

    bool isPlaying() const noexcept { return sampleVoice.item != nullptr && sampleVoice.increment != 0.0f; }
    // Takes a reference to `sample`; a null sample leaves the layer stopped.
    void start(Sample* sample, const Fm6SampleStart& settings) noexcept;
    // Drops the reference; level and ramp 0.
    void stop() noexcept;
    void setPitch(float semitones, float rateScale) noexcept { sampleVoice.setPitch(semitones, rateScale); }
    // Note-off: a looping, playing layer fades out over the decay/release time.
    void release(float decay, float rate) noexcept;
    // A stolen voice: looping off and a 10 ms fade from the current level.
    void fadeOut(float rate) noexcept;
    // The next output value (0 once stopped).
    float step() noexcept;
    // (1 − position / length) × level while playing, else 0.
    float liveness() const noexcept;

private:
    void ramp(float from, int64_t samples) noexcept;
};

// int((10 + 4990 d²) ms × rate).
int64_t fm6SampleRampSamples(float decay, float rate) noexcept;

} // namespace Vantor::Q6Z::FM6

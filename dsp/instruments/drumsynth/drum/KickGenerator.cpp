/*
 * Renders a kick one sample at a time from state that start prepares for the note. Each process
 * call first lets the pitch fall, then uses the new frequency to read the noise, set the
 * modulation depth and choose the band gain. The modulated increment drives the fundamental, which
 * is shaped before the unshaped harmonics are added.
 */
#include "dsp/instruments/drumsynth/drum/KickGenerator.h"

#include <algorithm>
#include <cmath>

#include "dsp/instruments/drumsynth/drum/DrumPitch.h"
#include "dsp/instruments/drumsynth/drum/DrumSineTable.h"

namespace Vantor::Q6Z::Drum {

void TripleTableOscillator::wrap() noexcept {
    // Dropping whole cycles leaves the tone unchanged but keeps the phase small, so float
    // precision is not lost over a long note.
    phase1 -= std::floor(phase1);
    phase2 -= std::floor(phase2);
    phase3 -= std::floor(phase3);
}

float TripleTableOscillator::process(float dt1, float dt2, float gain2, float dt3, float gain3,
                                     float& harmonics) noexcept {
    const float out = drumSine(phase1);
    harmonics = drumSine(phase2) * gain2 + drumSine(phase3) * gain3;
    phase1 += dt1;
    phase2 += dt2;
    phase3 += dt3;
    return out;
}

void KickGenerator::start(float newInvRate, float noteRatio, const int16_t* noiseData, int32_t noiseLength,
                          const KickBlock& newBlock) noexcept {
    invRate = newInvRate;
    block = newBlock;
    // A click of 0 starts at the table's zero crossing; a click of 1 starts at phase 0.75, its
    // positive peak, so the note opens with a jump.
    phases.setPhases(0.5f + 0.25f * block.click);
    clickReader.init(0.0f, 0.0f, noiseData, noiseLength);
    shaper.init(1.5f, block.alternateShape);
    increment = block.startFrequency * invRate;
    // The note ratio scales only the end frequency; the start frequency is the same for every
    // note.
    endIncrement = noteRatio * block.endFrequency * invRate;
    harmonicIncrement2 = 2.0f * endIncrement;
    harmonicIncrement3 = 3.0f * endIncrement;
    gain2 = block.harmonic2;
    gain3 = block.harmonic3;
    rumbleDecay = std::exp(-3.766052f * invRate);
    distortionDecay = std::exp(-0.8073705f * invRate);
    rumbleEnvelope = 1.0f;
    // At 44100 Hz, 10 ms is 441 samples, so the fade rises by 1/441 a sample.
    const float rumbleFadeSamples = block.rumbleFadeInMs * 0.001f / invRate;
    if (block.rumbleFadeInMs > 0.0f) {
        rumbleFade = 0.0f;
        rumbleFadeStep = 1.0f / rumbleFadeSamples;
    } else {
        rumbleFade = 1.0f;
        rumbleFadeStep = 0.0f;
    }
    const float startFadeSamples = block.startFadeMs * 0.001f / invRate;
    startFade = 1.0f;
    // A fade shorter than one sample gets a step of 1, which ends it in the first process call and
    // avoids dividing by 0.
    startFadeStep = startFadeSamples >= 1.0f ? 1.0f / startFadeSamples : 1.0f;
    lowReached = false;
}

float KickGenerator::process() noexcept {
    const float endFrequency = endIncrement / invRate;
    const float frequency = pitchFall(increment / invRate, endFrequency, block.pitchSpeed, block.pitchExponent);
    increment = frequency * invRate;

    const float n = clickReader.read(frequency);
    // Below 100 Hz the depth shrinks with the pitch: at 50 Hz it is 0.65 of the rumble, and at 100
    // Hz it meets the full value without a step.
    const float depth = frequency < 100.0f ? std::max(0.0f, block.rumble * (0.3f + 0.7f * frequency / 100.0f))
                                           : std::max(0.0f, block.rumble);
    // Rumble and distortion decay only once the pitch is within 1.5 times the end frequency
    // (written without a division, which an end frequency of 0 would break).
    if (increment < 1.5f * endIncrement) {
        rumbleEnvelope *= rumbleDecay;
        // This changes the generator's own copy of the block; the next start loads the full
        // distortion again.
        block.distortion *= distortionDecay;
    }
    const float fade = rumbleFade;
    rumbleFade += rumbleFadeStep;
    if (rumbleFade >= 1.0f) {
        rumbleFade = 1.0f;
        rumbleFadeStep = 0.0f;
    }

    // Noise modulates the fundamental alone; dt2 and dt3 stay free of it.
    const float dt1 = (1.0f + n * depth * rumbleEnvelope * fade) * increment;
    const bool track = block.harmonicTrack == 1.0f;
    const float dt2 = track ? 2.0f * increment : harmonicIncrement2;
    const float dt3 = track ? 3.0f * increment : harmonicIncrement3;
    float harmonics = 0.0f;
    const float body = phases.process(dt1, dt2, gain2, dt3, gain3, harmonics);
    gain2 *= block.harmonicDecay;
    gain3 *= block.harmonicDecay;

    const float shaped = shaper.shape(body, block.distortion);
    // Once the pitch has been below 60 Hz the gain stays at 1 until the next start, even if the
    // frequency would call for another value.
    const float g = lowReached ? 1.0f : drumBandGain(frequency, block.attack, block.punch, true, lowReached);
    startFade = std::max(0.0f, startFade - startFadeStep);
    // The band gain takes over from unity as startFade falls: with g = 0.5 and startFade = 0.5 the
    // factor is 0.75.
    return (g * (1.0f - startFade) + startFade) * block.level * (shaped + harmonics);
}

} // namespace Vantor::Q6Z::Drum

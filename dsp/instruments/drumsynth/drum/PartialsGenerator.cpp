/*
 * Renders three decaying sine partials in two groups: the first partial alone, delayed by flam,
 * and the other two together from the start of the note. Each group begins with an attack curve
 * and then hands over to its sines. process adds the groups, clips, filters and fades them in;
 * start must come first, and wrapPhases has to be called between blocks because process lets the
 * phases grow.
 */
#include "dsp/instruments/drumsynth/drum/PartialsGenerator.h"

#include <algorithm>
#include <cmath>

#include "dsp/instruments/drumsynth/drum/DrumSineTable.h"

namespace Vantor::Q6Z::Drum {

namespace {

float partialsDecay(float amplitude, float factor) noexcept {
    const float next = amplitude * factor;
    // An amplitude under 1e-6 becomes exactly zero and stays there, so a finished partial does not
    // linger in tiny values.
    return next < 1e-6f ? 0.0f : next;
}

// Rises fast and flattens: halfway q is 0.5 and the result 0.75 * level. It nears the full level
// at the end, where the sines take over at their peak. Callers test time < attack first, so attack
// is above zero here.
float partialsAttack(float time, float attack, float level) noexcept {
    const float q = 1.0f - time / attack;
    return (1.0f - q * q) * level;
}

} // namespace

void PartialsGenerator::start(float newInvRate, const PartialsBlock& newBlock, const int16_t* noiseData,
                              int32_t noiseFrames, float noteRatio) noexcept {
    noise.init(newInvRate, 0.0f, noiseData, noiseData != nullptr ? noiseFrames : 0);
    invRate = newInvRate;
    block = newBlock;
    time1 = time2 = 0.0f;
    const float frequency[3] = {block.frequency1, block.frequency2, block.frequency3};
    for (int i = 0; i < 3; ++i) {
        phase[i] = 0.75f; // the table's positive peak
        amplitude[i] = 1.0f;
        increment[i] = noteRatio * invRate * frequency[i] * block.frequencyFactor;
    }
    attackLevel1 = block.level1;
    attackLevel23 = block.level2 + block.level3;
    lowpassFilter.init(0.5f / invRate, block.lowpass, 0.0f, 0.0f, 0.0f, 1.0f, 0, true);
    lowpassFilter.updateCoefficients();
    highpassFilter.init(1.0f / invRate, block.highpass, 0.0f, 0.0f, 0.0f, 1.0f, 5, true);
    highpassFilter.updateCoefficients();
    previous = 0.0f;
    fade = 0.0f;
    fadeStep = block.fadeStep;
    flam = block.flam;
}

void PartialsGenerator::wrapPhases() noexcept {
    for (float& p : phase)
        p -= std::floor(p);
}

float PartialsGenerator::process(bool& attacksDone) noexcept {
    const float n = noise.read(block.frequency1);
    // A depth of 0.1 with noise between -1 and 1 scales all three phase steps by 0.9 to 1.1.
    const float w = 1.0f + block.noiseDepth * n;

    float group1 = 0.0f;
    bool sounding1 = false;
    // With a flam of 20 ms and an attack of 5 ms this group is silent up to 20 ms, rises until 25
    // ms and then sounds its sine.
    if (time1 >= flam) {
        const float t = time1 - flam;
        if (t < block.attack) {
            group1 = partialsAttack(t, block.attack, attackLevel1);
        } else {
            group1 = drumSine(phase[0]) * block.level1 * amplitude[0];
            phase[0] += w * increment[0];
            amplitude[0] = partialsDecay(amplitude[0], block.decay1);
            sounding1 = true;
        }
    }

    float group2 = 0.0f;
    bool sounding2 = false;
    if (time2 < block.attack) {
        group2 = partialsAttack(time2, block.attack, attackLevel23);
    } else {
        group2 = drumSine(phase[2]) * block.level3 * amplitude[2] + drumSine(phase[1]) * block.level2 * amplitude[1];
        phase[1] += increment[1] * w;
        phase[2] += increment[2] * w;
        amplitude[1] = partialsDecay(amplitude[1], block.decay2);
        amplitude[2] = partialsDecay(amplitude[2], block.decay3);
        sounding2 = true;
    }
    attacksDone = sounding1 && sounding2;

    float v = (group1 + group2) * 0.25f * block.clipGain;
    // Twice the rate: the midpoint to the previous value moves the low-pass first (its output
    // is not used), then the value itself.
    float midpoint = std::clamp((previous + v) * 0.5f, -1.0f, 1.0f);
    lowpassFilter.processMono(midpoint, true);
    // The value is kept before clipping, so the next midpoint lies between unclipped values and is
    // clipped afterwards.
    previous = v;
    v = std::clamp(v, -1.0f, 1.0f);
    lowpassFilter.processMono(v, true);
    highpassFilter.processMono(v, true);

    time1 += invRate;
    time2 += invRate;
    fade += fadeStep;
    if (fade > 1.0f) {
        fade = 1.0f;
        fadeStep = 0.0f;
    }
    return 3.0f * fade * v;
}

} // namespace Vantor::Q6Z::Drum

/*
 * Renders one kick note sample by sample. start copies the parameter block and resets oscillators,
 * limiters, filter and envelopes, so it must run before process. Each process call moves the
 * attack time, then the pitch, then mixes the body with filtered noise and shapes the sum;
 * increment carries the last frequency from one sample to the next. The sine phase grows without
 * wrapping inside process, so wrapPhases has to be called between blocks.
 */
#include "dsp/instruments/drumsynth/drum/NineKickGenerator.h"

#include <cmath>

#include "dsp/instruments/drumsynth/drum/DrumPitch.h"
#include "dsp/instruments/drumsynth/drum/DrumSineTable.h"
#include "dsp/instruments/drumsynth/drum/LoopSampleReader.h"

namespace Vantor::Q6Z::Drum {

void NineKickGenerator::start(float newInvRate, float noteRatio, const int16_t* newNoiseData, int32_t newNoiseLength,
                              const NineKickBlock& newBlock) noexcept {
    invRate = newInvRate;
    block = newBlock;
    glideRate = 1.0f;
    glideTarget = noteRatio * block.endFrequency;
    glideFrequency = glideTarget;
    gliding = false;
    plainMode = !block.nineMode;
    const float scale = block.nineMode ? 0.25f : 0.125f;
    triangle.init(1.0f / invRate, scale * block.startPhase + (block.nineMode ? 0.75f : 0.0f));
    sinePhase = scale * block.startPhase + (block.nineMode ? 0.5f : 0.75f);
    bodyLimiter.init(block.saturation, block.saturation, block.saturationKnee);
    // The second limit runs from 1 at symmetry 0 to the saturation value at symmetry 1: saturation
    // 0.6 with symmetry 0.5 gives (0.6 - 1) * 0.5 + 1 = 0.8.
    postLimiter.init(block.postSaturation, (block.postSaturation - 1.0f) * block.postSymmetry + 1.0f,
                     block.postSaturationKnee);
    noiseFilter.init(1.0f / invRate, block.noiseCutoff, block.noiseResonance, 1.0f, 0.0f, 1.0f, 2, true);
    noiseFilter.updateCoefficients();

    // The noise loops; without a usable recording (fewer than 2 frames) it is the silent tail.
    noiseData = newNoiseData;
    noiseLength = newNoiseData != nullptr ? newNoiseLength : 0;
    noisePosition = 0.0f;
    noiseStep = 44100.0f * invRate; // recorded at 44100 Hz
    noiseEnded = noiseLength < 2;
    noiseTail = 1e-8f;

    increment = block.startFrequency * invRate;
    noiseWeight = 1.0f;
    attackTime = 0.0f;
    bodyMix = block.alpha;
    // A quarter cycle of 200 Hz lasts 0.25 / 200 = 1.25 ms; attackFromStart 1 takes that as the
    // attack length, 0 takes noiseAttack.
    const float quarterCycle = block.startFrequency > 0.0f ? 0.25f / block.startFrequency : 0.0f;
    attackLength = block.attackFromStart * quarterCycle + (1.0f - block.attackFromStart) * block.noiseAttack;
    if (block.nineMode) {
        startGain = 0.0f;
        startNormaliser = 1.0f;
        pulse = block.pulseLevel;
    } else {
        const float f1 = pitchFall(block.startFrequency, block.endFrequency, block.pitchSpeed, block.pitchExponent);
        bool scratchLow = false;
        // The throwaway flag keeps this probe from touching the note's own lowReached.
        startGain = drumBandGain(f1, block.highLevel, block.midLevel, false, scratchLow);
        const float first = drumSine(sinePhase);
        // The plain start phase lies near the table's positive peak; a zero there cannot normalise.
        startNormaliser = first != 0.0f ? 1.0f / first : 1.0f;
        pulse = 0.0f;
    }
    firstHalfDone = false;
    lowReached = false;
    outputGain = block.level * block.postBalance;
    highEnvelope = 1.0f;
    highBoost = block.highLevel;
    postEnabled = block.postSaturation > 0.01f;
}

void NineKickGenerator::wrapPhases() noexcept {
    // Left to grow, the phase would lose float precision over a long note; taking off whole
    // cycles, 3.25 to 0.25, keeps the place in the waveform.
    sinePhase -= std::floor(sinePhase);
}

void NineKickGenerator::setPitchTarget(float rate, float ratio) noexcept {
    glideRate = rate;
    glideTarget = ratio * block.endFrequency;
    gliding = true;
}

float NineKickGenerator::bandGain(float frequency) noexcept {
    return drumBandGain(frequency, block.highLevel, block.midLevel, block.nineMode, lowReached);
}

float NineKickGenerator::noiseValue() noexcept {
    if (noiseEnded) {
        const float value = noiseTail;
        noiseTail = -noiseTail;
        return value;
    }
    const auto i = static_cast<int32_t>(noisePosition);
    const float f = noisePosition - static_cast<float>(i);
    // At the last frame the neighbour is frame 0, so the loop seam is interpolated too: 4 frames
    // at position 3.25 give 0.75 of frame 3 plus 0.25 of frame 0.
    const int32_t j = i + 1 < noiseLength ? i + 1 : 0;
    const float value =
        (static_cast<float>(noiseData[i]) * (1.0f - f) + static_cast<float>(noiseData[j]) * f) / 32768.0f;
    noisePosition = wrapFramePosition(noisePosition + noiseStep, noiseLength);
    return value;
}

float NineKickGenerator::process() noexcept {
    attackTime += invRate;
    // The time has already moved by one sample, so an attack length of zero skips the attack
    // entirely and the division below cannot meet a zero.
    const bool inAttack = attackTime < attackLength;
    float a = 0.0f;
    float c = 1.0f;
    if (inAttack) {
        const float r = attackTime / attackLength;
        const float q = 1.0f - r;
        noiseWeight = r * r;
        // Halfway (q = 0.5) curve A gives 0.9375, curve B 0.5 and the default 0.8125. A and the
        // default rise, while B falls from 1 to 0.
        if (block.attackCurveA)
            a = 1.0f - q * q * q * q;
        else if (block.attackCurveB)
            a = q;
        else
            a = ((1.0f - q * q) + (1.0f - q * q * q)) * 0.5f;
        a *= startGain;
        c = r * r * r;
    } else {
        noiseWeight *= block.noiseDecay;
        if (noiseWeight < 1e-10f)
            noiseWeight = 0.0f;
        pulse *= block.pulseDecay;
    }

    glideFrequency += (glideTarget - glideFrequency) * glideRate;
    float frequency = block.startFrequency;
    if (inAttack) {
        increment = frequency * invRate;
    } else {
        // The power-law fall only ever falls: a legato glide to a pitch above the sounding one
        // follows the glide frequency up instead, else the new note would keep the old pitch.
        const float current = increment / invRate;
        frequency = gliding && glideFrequency > current
                        ? glideFrequency
                        : pitchFall(current, glideFrequency, block.pitchSpeed, block.pitchExponent);
        increment = frequency * invRate;
    }

    float pre = 0.0f;
    // During the plain attack the oscillators, the noise and the filter stand still, so the body
    // begins at its start phase once the attack ends.
    if (plainMode && inAttack) {
        pre = a * block.bodyLevel;
    } else {
        float y = 0.0f;
        if (plainMode) {
            const float s = drumSine(sinePhase);
            sinePhase += increment;
            if (s < 0.0f)
                firstHalfDone = true;
            float base = s;
            float w = 1.0f;
            if (!firstHalfDone) {
                // Until the first negative half the body is normalised to start at full level.
                const float x = s * startNormaliser;
                // If the first sine value is 0.8, startNormaliser is 1.25: the first body sample
                // has x = 1, so base is 1 and the triangle's weight w is 0. At s = 0.4, x is 0.5,
                // base 0.45 and w 0.5.
                base = s * (1.0f - x + startNormaliser * x);
                w = 1.0f - x;
            }
            const float t = bodyLimiter.limit(triangle.triangle(frequency, nullptr));
            y = w * bodyMix * (t - s) + base;
        } else {
            const float t = bodyLimiter.limit(triangle.triangle(frequency, nullptr));
            const float s = drumSine(sinePhase);
            sinePhase += increment;
            y = s + bodyMix * (t - s);
        }
        bodyMix *= block.alphaDecay;
        y *= lowReached ? 1.0f : bandGain(frequency);

        float u = 4.0f * block.noiseLevel * noiseValue() + pulse;
        noiseFilter.processMono(u, true);
        pre = c * block.bodyLevel * y + noiseWeight * u;
    }
    if (postEnabled)
        pre = postLimiter.limit(pre);
    // highEnvelope falls from the first sample, attack included, whereas pulse holds until the
    // attack is over, though both use pulseDecay.
    const float out = (1.0f + highBoost * highEnvelope) * outputGain * pre;
    highEnvelope *= block.pulseDecay;
    return out;
}

} // namespace Vantor::Q6Z::Drum

/*
 * Runs the phase accumulators of the oscillator lanes and computes several waveforms per lane from
 * each phase. Steps and corners are rounded over one sample on either side by polynomial
 * residuals, which reduces aliasing. Setting a waveform chooses the shape and width and realigns
 * the phase, and each step then writes the outputs for the current phase before advancing it.
 */
#include "dsp/instruments/miniclone/monosynth/MiniCloneOscillatorBank.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::MiniClone {

namespace {

float wrapOnce(float x) noexcept { return x >= 1.0f ? x - 1.0f : x; }

struct Edge {
    float s, t;
};

// s is -1 just after the wrap, 1 just before it and 0 elsewhere. The size of t falls from 1 at the
// edge to 0 one increment away: x = 0.005 with dt = 0.01 gives t = -0.5.
Edge edgeAt(float x, float dt) noexcept {
    const float s = x < dt ? -1.0f : (x > 1.0f - dt ? 1.0f : 0.0f);
    return {s, s == 0.0f ? 0.0f : (x - (1.0f + s) * 0.5f) / dt + s};
}

// Away from an edge (s = 0) the residuals are 0; answering that directly also keeps a standing
// lane (dt = 0) from dividing by zero.
float stepResidual(float x, float dt) noexcept {
    const Edge e = edgeAt(x, dt);
    return e.s == 0.0f ? 0.0f : e.s * e.t * e.t;
}

float cornerResidual(float x, float dt) noexcept {
    const Edge e = edgeAt(x, dt);
    return e.s == 0.0f ? 0.0f : e.s * e.t * e.t * e.t;
}

} // namespace

void setOscillatorWaveform(OscillatorBank& bank, int32_t lane, int32_t waveform) noexcept {
    if (lane < 0 || lane >= OscillatorBank::kLanes)
        return;
    const float oldOffset = kShapePhaseOffsets[std::clamp(bank.shape[lane], 0, 7)];
    // The unsigned cast also rejects negative values, which leave the shape as it is. Waveforms 5
    // to 7 share shape 5 and differ only in width.
    if (static_cast<uint32_t>(waveform) <= 7u) {
        static constexpr float kNominalWidths[8] = {0.0f, 0.0f, 0.75f, 0.0f, 0.0f, 0.485f, 0.285f, 0.165f};
        if (kNominalWidths[waveform] != 0.0f)
            bank.width[lane] = bank.widthOffset[lane] + kNominalWidths[waveform];
        bank.shape[lane] = waveform >= 5 ? 5 : waveform;
    }
    const float newOffset = kShapePhaseOffsets[bank.shape[lane]];
    // Repeating the same waveform leaves the phase alone, so the voice can call this at every
    // control tick.
    if (newOffset != oldOffset) {
        float p = bank.phase[lane] + newOffset - oldOffset;
        if (p >= 1.0f)
            p -= 1.0f;
        else if (p < 0.0f)
            p += 1.0f;
        bank.phase[lane] = p;
    }
}

void stepOscillatorBank(OscillatorBank& bank, const float (&increments)[OscillatorBank::kLanes]) noexcept {
    for (int32_t k = 0; k < OscillatorBank::kLanes; ++k) {
        // The cap at half a cycle keeps the regions before and after an edge from overlapping.
        const float dt = std::min(increments[k], 0.5f);
        const float p = bank.phase[k];
        const float w = bank.width[k];
        const float ramp = (2.0f * p - 1.0f) - stepResidual(p, dt);
        // The second residual is shifted by the width to smooth the falling edge at p = w.
        const float pulse = (p < w ? 1.0f : -1.0f) + stepResidual(p, dt) - stepResidual(wrapOnce(1.0f + p - w), dt);
        const float triangle = (4.0f * std::fabs(p - 0.5f) - 1.0f) +
                               4.0f * dt * (cornerResidual(wrapOnce(p + 0.5f), dt) - cornerResidual(p, dt)) / 3.0f;
        // The added term is 0 where the triangle is at -1 or 1, so the peaks stay put and only the
        // slopes bend.
        const float fat = triangle + (p < 0.5f ? 0.3f : -0.2f) * (triangle * triangle - 1.0f);
        bank.triangle[k] = triangle;
        bank.fatTriangle[k] = fat;
        // Here the width serves as the mix: 0 gives the ramp and 1 the fat triangle.
        bank.halfSaw[k] = ramp + w * (fat - ramp);
        bank.ramp[k] = ramp;
        bank.saw[k] = -ramp;
        bank.pulse[k] = pulse;
        bank.phase[k] = wrapOnce(p + dt);
    }
}

} // namespace Vantor::Q6Z::MiniClone

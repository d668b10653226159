#pragma once
// Vantor::Q6Z::Drum::DrumLadderFilter: the stereo four-stage filter of the drum layers. A
// saturating input (limited to ±2, then a cubic: ±1.3333 at the stages), resonance fed back
// from the fourth stage, six output taps (0 = stage 4, 1 = stage 3, 2 = stage 2, 3 = stage 1,
// 4 = band: stage 4 − stage 2, 5 = high: stage 1 − input), a dry/wet mix and an envelope on
// the cut-off that aims at 0.5 until it passes 0.2 and then decays toward 0.
//
// Coefficients are computed only when the owner asks (updateCoefficients); the per-sample step
// has no transcendental function. In mono mode only the left channel is filtered and the right
// output copies the left.
//
// Threading: a plain value owned by one voice and touched only by the thread that renders it;
// nothing allocates, locks or throws.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Vantor::Q6Z::Drum {

struct LadderCoefficients {
    float g;
    float k;
};

class DrumLadderFilter {
public:
    // cutoff, resonance, envelopeDecay and mix 0..1; tap 0..5.
    void init(float sampleRate, float cutoff, float resonance, float envelopeDecay, float envelopeDepth, float mix,
              int32_t tap, bool mono) noexcept;
    LadderCoefficients updateCoefficients() noexcept;
    void setCoefficients(float g, float k) noexcept;
    void process(float& left, float& right, bool advanceEnvelope) noexcept;
    void processMono(float& x, bool advanceEnvelope) noexcept;

    float logCutoff = 0.0f;
    float resonance = 0.0f;
    float inputGain = 0.3166368f;
    int32_t tap = 0;
    bool mono = false;
    float g = 0.0f;
    float k = 0.0f;
    float prevInputL = 0.0f;
    float stageL[4] = {}; // y4, y3, y2, y1
    float bandL = 0.0f;
    float highL = 0.0f;
    float prevInputR = 0.0f;
    float stageR[4] = {};
    float bandR = 0.0f;
    float highR = 0.0f;
    float envelope = 1.0f;
    float envelopeRate = 0.0f;
    float envelopeDepth = 0.0f;
    float offset = 1e-8f;
    int32_t attack = 1;
    float mix = 0.0f;
    float sampleRate = 44100.0f;
    float invRate = 1.0f / 44100.0f;
    float logInvRate = 0.0f;

private:
    float channel(float x, float& prevInput, float* stage, float& band, float& high) const noexcept;
};

// Inline: a layer running its filters side by side keeps their states in registers.
inline LadderCoefficients DrumLadderFilter::updateCoefficients() noexcept {
    const float f = std::min(std::exp(envelopeDepth * envelope + logCutoff), 0.5f);
    g = f + 0.8f * f * (1.0f - f);
    const float d = f - 0.366f;
    const float d2 = d * d;
    k = ((20.0f * d2 + 7.0f) * d2 + 2.5f) * (1.0f - f) * resonance;
    return {g, k};
}

inline void DrumLadderFilter::setCoefficients(float newG, float newK) noexcept {
    g = newG;
    k = newK;
}

// Always inlined into process: the two channels' chains are independent, and only inlined can
// their stages run side by side instead of one channel's waiting for the other's.
[[gnu::always_inline]] inline float DrumLadderFilter::channel(float x, float& prevInput, float* stage, float& band,
                                                              float& high) const noexcept {
    float u = inputGain * x + offset + 1e-8f - k * stage[0];
    // |u| >= 2 (and inf/NaN) sets bit 30 of the float: limit to ±2 without a comparison chain.
    uint32_t bits = 0;
    std::memcpy(&bits, &u, sizeof bits);
    if ((bits & 0x40000000u) != 0u)
        u = (bits & 0x80000000u) != 0u ? -2.0f : 2.0f;
    u = u - 0.083333f * u * u * u;
    // Four bilinear one-poles sharing g; each stage's previous input is the stage before's
    // previous output (the stored input for stage 1).
    const float s1 = stage[3];
    const float s2 = stage[2];
    const float s3 = stage[1];
    const float s4 = stage[0];
    const float y1 = s1 + g * (u + prevInput - 2.0f * s1);
    const float y2 = s2 + g * (y1 + s1 - 2.0f * s2);
    const float y3 = s3 + g * (y2 + s2 - 2.0f * s3);
    const float y4 = s4 + g * (y3 + s3 - 2.0f * s4);
    prevInput = u;
    stage[3] = y1;
    stage[2] = y2;
    stage[1] = y3;
    stage[0] = y4;
    band = y4 - y2;
    high = y1 - u;
    float out = y4;
    switch (tap) {
    case 1: out = y3; break;
    case 2: out = y2; break;
    case 3: out = y1; break;
    case 4: out = band; break;
    case 5: out = high; break;
    default: break;
    }
    return x * (1.0f - mix) + out * mix;
}

[[gnu::always_inline]] inline void DrumLadderFilter::process(float& left, float& right, bool advanceEnvelope) noexcept {
    const float target = attack != 0 ? 0.5f : 0.0f;
    if (attack != 0 && envelope > 0.2f)
        attack = 0;
    if (advanceEnvelope)
        envelope += (target - envelope) * envelopeRate;
    left = channel(left, prevInputL, stageL, bandL, highL);
    if (mono)
        right = left;
    else
        right = channel(right, prevInputR, stageR, bandR, highR);
    offset = -offset;
    if (envelope < 1e-8f)
        envelope = 0.0f;
}

} // namespace Vantor::Q6Z::Drum

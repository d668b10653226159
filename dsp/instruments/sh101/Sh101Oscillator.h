#pragma once
// Vantor::Q6Z::SH101::Sh101Oscillator (Sh101::Oscillator): the SH101's band-limited oscillator
// core: a saw, a pulse of variable width and a sub-oscillator pulse at a half or a quarter of
// the frequency, each with a polynomial correction of its steps. The pulse and the sub are
// offset by -2w so they carry no DC, and both are subtracted from the saw in the mix.
//
// Threading: a plain value object owned by one voice, used on the synth's audio thread only.

namespace Vantor::Q6Z::SH101 {

class Sh101Oscillator {
public:
    // Step correction near a wrap of phase t, for a step of e per sample.
    static float stepCorrection(float t, float e, float inverse) noexcept {
        if (t < e) {
            const float u = t * inverse - 1.0f;
            return -u * u;
        }
        if (t > 1.0f - e) {
            const float u = (t - 1.0f) * inverse + 1.0f;
            return u * u;
        }
        return 0.0f;
    }
    static float wrap(float p) noexcept { return p >= 1.0f ? p - 1.0f : p; }

    // One sample: increment dt, mix levels, pulse width w, sub ratio q with period ratio p and
    // sub width.
    float next(float dt, float sawLevel, float pulseLevel, float subLevel, float w, float q, float p,
               float subWidth) noexcept {
        const float e = dt < 0.5f ? dt : 0.5f;
        const float inverse = e > 0.0f ? 1.0f / e : 0.0f;
        const float saw = 2.0f * sawPhase - 1.0f - stepCorrection(sawPhase, e, inverse);
        sawPhase = wrap(sawPhase + e);
        const float u = wrap(pulsePhase + 1.0f - w);
        const float pulse = (pulsePhase < w ? 2.0f : 0.0f) - 2.0f * w + stepCorrection(pulsePhase, e, inverse) -
                            stepCorrection(u, e, inverse);
        pulsePhase = wrap(pulsePhase + e);
        const float f = q * e;
        const float subInverse = e > 0.0f ? p / e : 0.0f;
        const float us = wrap(subPhase + 1.0f - subWidth);
        const float sub = (subPhase < subWidth ? 2.0f : 0.0f) - 2.0f * subWidth +
                          stepCorrection(subPhase, f, subInverse) - stepCorrection(us, f, subInverse);
        subPhase = wrap(subPhase + f);
        return sawLevel * saw - pulseLevel * pulse - subLevel * sub;
    }
    void setPhases(float r) noexcept {
        sawPhase = pulsePhase = r;
        subPhase = r + 0.25f > 1.0f ? r + 0.25f - 1.0f : r + 0.25f;
    }

    float sawPhase = 0.0f;
    float pulsePhase = 0.0f;
    float subPhase = 0.0f;
};

} // namespace Vantor::Q6Z::SH101

#pragma once
// Vantor::Q6Z::OBSynth::OBSynthFilter<T>: the OBSynth voice filter, two saturating trapezoidal
// state-variable stages in series at twice the voice rate. The mode m morphs low-pass (0),
// notch (0.5) and high-pass (1); q crossfades to band-pass; the pole model p crossfades from the
// first stage alone ("2 Poles") to both stages ("4 Poles"). Coefficients come from polynomial
// sine and cosine every sample (no tables); the band states pass a rational tanh.
// T is float (one voice) or a vector of floats (FloatLanes: four independent filters; the wide
// kernel's eight), lane by lane the same results; every control is a value of T.
// obSynthFilterInput is the mixer's last step: the noise and the alternating 1e-24 that keep a
// resonating filter alive (the noise vanishes at resonance 0 and at fc 0.5).
//
// Threading: plain state of one voice, used on the synth's audio thread only.

#include "dsp/core/kernels/FloatLanes.h"

namespace Vantor::Q6Z::OBSynth {

template <class T>
struct OBSynthFilter {
    static T saturate(T v) noexcept {
        const T v2 = v * v;
        const T v4 = v2 * v2;
        return v * (v4 + 70.0f * v2 + 600.0f) / (v4 * v2 * (1.0f / 24.0f) + 11.0f * v4 + 270.0f * v2 + 600.0f);
    }

    // The terms a sample's cutoff, resonance and pole model give: they depend on nothing else,
    // so a caller whose controls stand still may keep them from one sample to the next.
    struct Coefficients {
        T a1, a2, a3, r;
    };
    static Coefficients coefficients(T fc, T res, T poles) noexcept {
        const T w = fc * 0.5f;
        const T o = 4.0f * w * w;
        const T sn = w * (3.1415927f - (1.2831855f - 0.14159274f * o) * o);
        const T cs = 1.0f - (1.2146018f - 0.21460181f * o) * o;
        const T s = 2.0f * sn * cs;
        const T r = 2.0f - 2.0f * res * (1.0f - 0.1f * poles);
        const T d = 2.0f + r * s;
        return {s / d, (-2.0f * sn * sn - r * s) / d, 2.0f * sn * sn / d, r};
    }

    // One voice sample: x input; fc cutoff as a fraction of the voice rate (0..0.5).
    T process(T x, T fc, T res, T mode, T bandPass, T poles) noexcept {
        return process(x, coefficients(fc, res, poles), mode, bandPass, poles);
    }

    // One voice sample with the terms of coefficients(fc, res, poles).
    T process(T x, const Coefficients& c, T mode, T bandPass, T poles) noexcept {
        const T a1 = c.a1, a2 = c.a2, a3 = c.a3, r = c.r;
        const T twoMMinus1 = 2.0f * mode - 1.0f;
        const T g = 2.0f - abs(twoMMinus1);
        auto stage = [&](T& b, T& l, T u) {
            const T e = u - l;
            const T tb = a2 * b + a1 * e;
            const T tl = a1 * b + a3 * e;
            const T band = b + tb;
            const T low = l + tl;
            b = saturate(2.0f * tb + b);
            l = 2.0f * tl + l;
            T y = ((u - r * band - 2.0f * low) * mode + low) * g;
            return y + bandPass * (band - y);
        };
        const T y1 = stage(s1, s2, x);
        stage(s3, s4, y1);
        const T y2 = stage(s1, s2, x);
        const T z2 = stage(s3, s4, y2);
        return (z2 - y2) * poles + y2;
    }

    T s1{}, s2{}, s3{}, s4{};

private:
    static float abs(float v) noexcept { return v < 0.0f ? -v : v; }
    // Any vector of floats (four or eight lanes).
    template <class V>
    static V abs(V v) noexcept {
        return v - 2.0f * v * __builtin_convertvector((v < 0.0f) & 1, V);
    }
};

// The filter's input from the mixed lanes; `odd` is the parity of the sample in its render call.
inline float obSynthFilterInput(float mix, float fc, float resonance, float noise, bool odd) noexcept {
    return mix + (0.5f - fc) * noise * 0.0001f * resonance * resonance + (odd ? -1e-24f : 1e-24f);
}

} // namespace Vantor::Q6Z::OBSynth

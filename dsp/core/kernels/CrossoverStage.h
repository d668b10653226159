#pragma once
// Halvern::Dsp::CrossoverStage: a fourth-order two-band split of a stereo pair. Each band is two
// critically damped second-order sections (the prewarped bilinear transforms of 1/(s+1)^2 and
// s^2/(s+1)^2), so the bands are 1/(s+1)^4 and s^4/(s+1)^4: each 12 dB down at the crossover,
// their sum 6 dB down there.
//
// setCutoff(f, fs, precision): f clamped to 0 .. 0.499 fs; l = f / fs, w = pi l; the warp
// c ~ w / tan(w) from a cubic (precision 0), a quartic (1) or exactly (any other value; 1 at
// l = 0); P = w^2, Q = c^2, R = 2 c w, N = P + Q + R; low-pass b = (P, 2P, P) / N, high-pass
// b = (Q, -2Q, Q) / N, both a1 = (2P - 2Q) / N, a2 = (P + Q - R) / N. The state is kept.
//
// Both channels run through each section together, in lanes 0 and 1 of one vector
// (FloatLanes); the coefficients are scalars applied to every lane.
//
// Threading: a plain value object owned by one voice; no allocation, no locking.

#include <cmath>
#include <cstdint>

#include "dsp/core/kernels/FloatLanes.h"

namespace Halvern::Dsp {

class CrossoverStage {
public:
    struct Coefficients {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    // The warp factor c of a normalised cutoff l = f / fs (see the file comment).
    static float warp(float l, int64_t precision) noexcept {
        if (precision == 0)
            return 1.0f - ((2.7219f * l + 2.5249f) * l + 0.057052f) * l;
        if (precision == 1)
            return (((-5.42423f * l + 2.01731f) * l - 3.70625f) * l + 0.0268275f) * l + 1.0f;
        if (l == 0.0f)
            return 1.0f;
        const auto w = static_cast<float>(3.141592653589793 * static_cast<double>(l));
        return static_cast<float>(static_cast<double>(w) / static_cast<double>(std::tan(w)));
    }

    void setCutoff(float hz, float sampleRate, int64_t precision) noexcept {
        if (!(hz > 0.0f))
            hz = 0.0f;  // also NaN
        if (hz > 0.499f * sampleRate)
            hz = 0.499f * sampleRate;
        cutoff = hz;
        const float l = hz / sampleRate;
        const auto w = static_cast<float>(3.141592653589793 * static_cast<double>(l));
        const float c = warp(l, precision);
        const float P = w * w;
        const float Q = c * c;
        const float R = 2.0f * c * w;
        const float N = P + Q + R;
        low = {P / N, 2.0f * (P / N), P / N, (2.0f * P - 2.0f * Q) / N, (P + Q - R) / N};
        high = {Q / N, -2.0f * (Q / N), Q / N, low.a1, low.a2};
    }

    // One stereo sample in lanes (left, right): the low and high bands out, in the same lanes.
    void process(FloatLanes x, FloatLanes& lowOut, FloatLanes& highOut) noexcept {
        const FloatLanes lp1 = low.b0 * x + low.b1 * in1 + low.b2 * in2 - low.a1 * lpOut1 - low.a2 * lpOut2;
        const FloatLanes hp1 = high.b0 * x + high.b1 * in1 + high.b2 * in2 - high.a1 * hpOut1 - high.a2 * hpOut2;
        in2 = in1;
        in1 = x;
        lpOut2 = lpOut1;
        lpOut1 = lp1;
        hpOut2 = hpOut1;
        hpOut1 = hp1;
        lowOut = section(low, lp1, lowSection);
        highOut = section(high, hp1, highSection);
    }

    // One stereo sample: (left, right) in, low and high pairs out.
    void process(float left, float right, float lowOut[2], float highOut[2]) noexcept {
        FloatLanes l, h;
        process(stereoLanes(left, right), l, h);
        lowOut[0] = l[0];
        lowOut[1] = l[1];
        highOut[0] = h[0];
        highOut[1] = h[1];
    }

    void reset() noexcept {
        in1 = in2 = lpOut1 = lpOut2 = hpOut1 = hpOut2 = FloatLanes{};
        lowSection = highSection = History{};
    }

    float getCutoff() const noexcept { return cutoff; }
    const Coefficients& getLowPass() const noexcept { return low; }
    const Coefficients& getHighPass() const noexcept { return high; }

private:
    struct History {
        FloatLanes x1{}, x2{}, y1{}, y2{};
    };

    // A direct-form-I section on both lanes, whose histories then shift.
    static FloatLanes section(const Coefficients& k, FloatLanes x, History& h) noexcept {
        const FloatLanes y = k.b0 * x + k.b1 * h.x1 + k.b2 * h.x2 - k.a1 * h.y1 - k.a2 * h.y2;
        h.x2 = h.x1;
        h.x1 = x;
        h.y2 = h.y1;
        h.y1 = y;
        return y;
    }

    Coefficients low;
    Coefficients high;
    // The first pair: one input history, the two output histories.
    FloatLanes in1{}, in2{}, lpOut1{}, lpOut2{}, hpOut1{}, hpOut2{};
    History lowSection;
    History highSection;
    float cutoff = 0.0f;
};

} // namespace Halvern::Dsp

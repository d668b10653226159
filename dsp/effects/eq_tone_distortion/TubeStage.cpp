/*
 * Provides the wave shapers of a chain of up to three tube stages and the gains that feed them.
 * computeTubeGains spreads a common drive over the active stages and writes the target gains;
 * checkGainsMoving tells whether the smoothed copies still differ from them, and shapeTubeSample
 * reads those copies for its gain-driven shapes. recomputeKnee must follow a change of softness,
 * and smoothBias keeps bias and normalisation in step. Ramping the smoothed gains is left to the
 * caller.
 */
#include "dsp/effects/eq_tone_distortion/TubeStage.h"

#include <cmath>
#include <utility>

namespace Vantor::Q6Z {

namespace {

constexpr int kTubeTableSteps = 10000;

// f(x) = (32x − 12x³ + x⁵) / 21 at x = −2 + 0.0004k, k = 0..10000; computed by the compiler.
struct TubeShapeTable {
    std::array<float, kTubeTableSteps + 1> points{};
    constexpr TubeShapeTable() noexcept {
        // The points trace a sine-like wave with zeros at x = −2, 0 and 2 and a value of 1 at x =
        // 1.
        for (int k = 0; k <= kTubeTableSteps; ++k) {
            const double x = -2.0 + 0.0004 * k;
            const double x2 = x * x;
            points[static_cast<std::size_t>(k)] = static_cast<float>((32.0 * x - 12.0 * x2 * x + x2 * x2 * x) / 21.0);
        }
    }
};

constexpr TubeShapeTable kTubeShapeTable;

// Zero counts as positive.
float tubeSign(float v) noexcept { return v >= 0.0f ? 1.0f : -1.0f; }

// m: 1 above a drive of 0.2, else 5 × drive.
float tubeBlend(float drive) noexcept { return drive > 0.2f ? 1.0f : 5.0f * drive; }

} // namespace

float tubeShapeS(float x) noexcept {
    // h = (0.25 x + 0.5) × 10000, its whole part i and fraction t; the table read at i and i + 1
    // modulo 10000 (period 4 in x).
    float h = (0.25f * x + 0.5f) * 10000.0f;
    // The test is negated so that NaN, which fails both comparisons, also enters this branch.
    if (!(h >= 0.0f && h < 2.0e9f)) {
        // An argument below −2, past the int range or not finite (read as 0) is first reduced
        // modulo 4, so that the index is never negative and never overflows.
        float r = std::isfinite(x) ? std::fmod(x + 2.0f, 4.0f) : 2.0f;
        // fmod keeps the sign of its first argument: x = −3 gives −1, which becomes 3, then h =
        // 7500, the table's x = 1.
        if (r < 0.0f)
            r += 4.0f;
        h = r * 2500.0f;
    }
    const int i = static_cast<int>(h);
    const float t = h - static_cast<float>(i);
    // The modulo repeats the wave: x = 3 gives h = 12500 and index 2500, which holds f(−1) = −1.
    // The wave is zero at both ends of the table, so interpolating from entry 9999 to entry 0
    // makes no jump.
    const auto a = static_cast<std::size_t>(i % kTubeTableSteps);
    const auto b = static_cast<std::size_t>((i + 1) % kTubeTableSteps);
    return (1.0f - t) * kTubeShapeTable.points[a] + t * kTubeShapeTable.points[b];
}

// The parabola joins the straight line at 1 − s with slope 1 and the flat top at 1 + s with slope
// 0. For s = 0.5 the coefficients are −0.5, 1.5 and −0.125, so an input of 1 gives 0.875. The hard
// case overwrites s with 0, so s must be set again before the knee can return.
void TubeStage::recomputeKnee() noexcept {
    if (!softOff && s > 0.0f) {
        a2 = -0.25f / s;
        a1 = (1.0f / s + 1.0f) * 0.5f;
        a0 = (2.0f - s - 1.0f / s) * 0.25f;
        preGain = 1.0f + 2.0f * s;
    } else {
        s = 0.0f;
        preGain = 1.0f;
    }
}

// Differences below 1e-6 are snapped to the target, so once gainsMoving is false the smoothed
// gains equal their targets exactly.
void TubeStage::checkGainsMoving() noexcept {
    gainsMoving = false;
    for (auto [target, value] : {std::pair<float, float*>{G0, &G0s}, {G1, &G1s}, {K, &Ks}}) {
        if (std::fabs(target - *value) >= 1e-6f)
            gainsMoving = true;
        else
            *value = target;
    }
}

void TubeStage::smoothBias(float coefficient) noexcept {
    biasSmoothed += (bias - biasSmoothed) * coefficient;
    // The divisor keeps a biased sample within ±1: with a bias of 0.5, an input of 1 becomes 1.5 /
    // 1.5 = 1.
    norm = 1.0f / (std::fabs(biasSmoothed) + 1.0f);
}

void computeTubeGains(std::array<TubeStage, 3>& stages, float controlDrive) noexcept {
    int n = 0;
    for (const TubeStage& stage : stages)
        n += stage.on ? 1 : 0;
    // The n-th root makes the shares of the active stages multiply back to the common drive: 0.25
    // over two stages gives 0.5 each. Negative drive counts as 0, and n = 0 is replaced by 1 to
    // avoid dividing by zero.
    const float g = std::pow(std::fmax(controlDrive, 0.0f), 1.0f / static_cast<float>(n > 0 ? n : 1));
    for (TubeStage& stage : stages) {
        const float d = stage.drive * g;
        if (stage.shape == TubeShape::Wrapped) {
            stage.G0 = stage.G1 = 50.0f * d + 1.0f;
        } else {
            // The cube gives fine control at low drive: d = 0.5 yields 151. G1 uses 5 % more
            // drive, about 175 here, to set the right channel apart.
            stage.G0 = 1200.0f * d * d * d + 1.0f;
            const float d1 = 1.05f * d;
            stage.G1 = 1200.0f * d1 * d1 * d1 + 1.0f;
        }
        float f = 1.0f / stage.G0;
        // Below the threshold t the makeup gain is bent by the exponent 1/e and stays continuous
        // at t: f = 0.0066 with t = 0.1 and e = 2 becomes about 0.026.
        if (f < stage.t)
            f = stage.t * std::pow(f / stage.t, 1.0f / stage.e);
        stage.K = f * stage.o;
    }
}

// The slots of state.v hold different quantities depending on the shape, so values left by one
// shape are taken over by the next unless cleared. Each channel needs its own state.
float shapeTubeSample(const TubeStage& st, TubeChannelState& state, int channel, float x,
                      const TubeShapeInputs& in) noexcept {
    const float m = tubeBlend(in.drive);
    const bool right = channel == 1;
    switch (st.shape) {
    case TubeShape::BiTube: {
        const float v = (x + st.biasSmoothed) * st.norm;
        const float a = std::fabs(v * st.G0s) * st.preGain;
        float y;
        if (a > 1.0f + st.s)
            y = 1.0f;
        else if (a <= 1.0f - st.s || st.softOff)
            y = a;
        else
            y = (st.a2 * a + st.a1) * a + st.a0;
        return (1.0f - m) * x + m * st.Ks * tubeSign(v) * y;
    }
    case TubeShape::Sine: {
        const float g = right && in.sineStereo ? st.G1s : st.G0s;
        // Between gains of 1 and 2 the shaper fades in: g = 1.5 mixes half dry and half shaped.
        const float k = g > 2.0f ? 1.0f : g - 1.0f;
        return (1.0f - k) * x + k * tubeSign(x) * st.Ks * tubeShapeS(std::fabs(g * x));
    }
    case TubeShape::Vinyl: {
        const float h = std::fabs(x);
        // With soft at 1 the curve is |x| up to 1; with soft at 0 it is 4x², reaching 1 at |x| =
        // 0.5.
        const float l = std::fmin(1.0f, std::fmax(-1.0f, (4.0f * h * h - h) * (1.0f - st.soft * st.soft) + h));
        const float q = st.drive * in.drive;
        return (1.0f - q) * x + q * st.o * l;
    }
    case TubeShape::Integrate: {
        float& integrator = state.v[0];
        float& previous = state.v[1];
        // The signal is summed, limited and differenced again, so the saturation acts mostly on
        // low frequencies, where the sum grows large.
        integrator = (integrator + x) * in.leak;
        const float q = st.drive * in.drive;
        const float p = 1.0f - q;
        // The ceiling H falls from 200 at q = 0 to 2 at q = 1, so more drive saturates earlier.
        const float H = 200.0f - 198.0f * (1.0f - p * p * p * p);
        const float r = std::fabs(integrator) / H;
        float M = 1.0f;
        if (r <= 1.0f) {
            const float t1 = tubeShapeS(r);
            M = st.soft * tubeShapeS(t1) + (1.0f - st.soft) * t1;
        }
        const float y = tubeSign(integrator) * H * M;
        const float delta = y - previous;
        previous = y;
        // The extra gain starts at q = 0.5, where 2q is 1, so there is no step.
        return (1.0f - m) * x + m * st.o * delta * (q > 0.5f ? 2.0f * q : 1.0f);
    }
    case TubeShape::Differentiate: {
        float& previousBand = state.v[0];
        float& acc = state.v[1];
        float& lp2 = state.v[2];
        float& low = state.v[3];
        low += (x - low) * in.split;
        const float hp = x - low;
        const float delta = hp - previousBand;
        previousBand = hp;
        const float q = st.drive * in.drive;
        const float p = 1.0f - q;
        // F bounds the high band's change per sample: 1 at q = 0, 0.001 at q = 1. Larger changes
        // are cut to F, then summed again through acc.
        const float F = 1.0f - 0.999f * (1.0f - p * p);
        const float r = std::fabs(delta) / F;
        const float M = r <= 1.0f ? (1.0f - st.soft) * tubeShapeS(r) + st.soft * r : 1.0f;
        const float y = F * tubeSign(delta) * M + acc;
        lp2 += (y - lp2) * in.split;
        acc = y * in.leak;
        // The low band bypasses the limiter, and subtracting lp2 takes the slow drift out of the
        // summed high band.
        return (low + y - lp2) * st.o;
    }
    case TubeShape::UniTubePlus: {
        const float q = st.drive * in.drive;
        const float f = 3.9f * q * q + 0.1f;
        const float u = 0.5f * f * x + 0.5f;
        // The curve is lopsided: above u = 1 it stays flat, below 0 it runs on linearly. At q = 1,
        // f is 4 and the flat part starts at x = 0.25.
        const float U = u > 1.0f ? 1.0f : (u >= 0.0f ? tubeShapeS(u) : u);
        return (1.0f - m) * x + m * (2.0f * st.o * U / f - 1.0f);
    }
    case TubeShape::Wrapped: {
        const float a = std::fabs(st.G0s * x);
        // The shorter period applies only past 1, since 1.95 would already wrap values from 0.95
        // on. An a of 1.5 wraps to −0.5 with period 2 and to −0.45 with 1.95.
        const float period = right && in.sineStereo && a > 1.0f ? 1.95f : 2.0f;
        const float w = std::fmod(a + 1.0f, period) - 1.0f;
        return (1.0f - m) * x + m * st.Ks * tubeSign(x) * w;
    }
    case TubeShape::Diodes:
        // The sample supplies just the sign; the size comes from the caller's envelope for that
        // channel.
        return tubeSign(x) * (right ? in.envelopeRight : in.envelopeLeft);
    }
    return x;
}

} // namespace Vantor::Q6Z

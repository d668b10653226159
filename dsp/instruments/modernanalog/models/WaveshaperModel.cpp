/*
 * Shapes a variable-width triangle through a morphing curve and two driven table lookups with a
 * low-pass between them, then crossfades the result with a sine made from a second triangle.
 * update computes targets that fade toward gentler shaping on high notes, and render glides to
 * them on one sample in four. Both oscillators start at the same phase and take the same
 * increment, so they stay in step. init zeroes the smoothed values, so an update with reset should
 * follow it to set them at once.
 */
#include "dsp/instruments/modernanalog/models/WaveshaperModel.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::ModernAnalog {

namespace {

// The stored curves are built from their listed points by a monotone cubic; the gaps between
// the points are this implementation's own (smooth, monotone where the points are).
struct WaveshaperBuild : WaveshaperTables {
    WaveshaperBuild() noexcept {
        // curves[0] on 0 ≤ v ≤ 0.5; the half above follows by point symmetry about (0.5, 0.5).
        const float x0[] = {0.0f,     1 / 128.f, 2 / 128.f, 3 / 128.f, 4 / 128.f, 1 / 16.f, 2 / 16.f,
                            3 / 16.f, 4 / 16.f,  5 / 16.f,  6 / 16.f,  7 / 16.f,  0.5f};
        const float y0[] = {0.0f,    0.1799f, 0.2394f, 0.2779f, 0.3058f, 0.3701f, 0.4240f,
                            0.4492f, 0.4648f, 0.4760f, 0.4849f, 0.4927f, 0.5f};
        float half0[65];
        fillCurve(x0, y0, 13, 0.0f, 1.0f / 128.0f, half0, 65);
        const float x3[] = {0.0f,    0.0625f, 0.125f,  0.1875f, 0.25f,   0.3125f, 0.375f,  0.4375f, 0.5f,
                            0.5625f, 0.625f,  0.6875f, 0.75f,   0.8125f, 0.875f,  0.9375f, 1.0f};
        const float y3[] = {0.0f,    0.0191f, 0.0749f, 0.1625f, 0.2744f, 0.4009f, 0.5311f, 0.6540f, 0.7587f,
                            0.8364f, 0.8803f, 0.8867f, 0.8551f, 0.6726f, 0.3457f, 0.0840f, 0.0f};
        float full3[129];
        fillCurve(x3, y3, 17, 0.0f, 1.0f / 128.0f, full3, 129);
        for (int m = 0; m <= 256; ++m) {
            // Entry 128 is v = 0 and the ends are −1 and 1. Curves 0, 1 and 3 are computed for |v|
            // and given its sign; curve 2 is the straight line.
            const float v = static_cast<float>(m - 128) / 128.0f;
            const float a = std::fabs(v);
            const float s = v < 0.0f ? -1.0f : 1.0f;
            const int k = std::abs(m - 128);
            // Above 0.5 the curve is read back mirrored: k = 96 gives 1 − half0[32] = 1 − 0.4648 =
            // 0.5352.
            const float c0 = k <= 64 ? half0[k] : 1.0f - half0[128 - k];
            const float c1 = v == 0.0f ? 0.0f : 0.5f + std::asin(2.0f * a - 1.0f) / 3.14159265f;
            const float c4 = std::sin(1.5f * 3.14159265f * v);
            const float value[6] = {s * c0, s * c1, v, s * full3[k], c4, c4};
            // A value of 1 would round to 32768, one past the int16 range, hence the clamp.
            for (int c = 0; c < 6; ++c)
                curves[c][m] = static_cast<int16_t>(std::clamp(std::lround(value[c] * 32768.0f), -32767L, 32767L));
        }
        // The guard entry lets render read k + 1 when k is 256.
        for (auto& c : curves)
            c[257] = c[256];
        const float xs[] = {-0.5f, -0.375f, -0.25f, -0.125f, 0.0f, 0.125f, 0.25f, 0.375f, 0.5f};
        const float y1[] = {-0.99707f, -0.90811f, -0.66246f, -0.14693f, 0.07834f,
                            0.25644f,  0.69530f,  0.91386f,  0.99903f};
        const float y2[] = {0.99930f, 0.90029f, -0.31634f, -0.18119f, 0.09636f,
                            0.30925f, 0.39964f, -0.90680f, -1.00069f};
        // The 513 samples start at index 1 with a copied guard on either side, which is why read
        // adds 1 to its index.
        fillCurve(xs, y1, 9, -0.5f, 1.0f / 512.0f, t1 + 1, 513);
        fillCurve(xs, y2, 9, -0.5f, 1.0f / 512.0f, t2 + 1, 513);
        t1[0] = t1[1];
        t2[0] = t2[1];
        t1[514] = t1[513];
        t2[514] = t2[513];
    }
};

// 1 below y = 0.5/c, falling linearly to 0 at y = 0.5.
float fadeTerm(float y, float c) noexcept {
    return std::clamp(1.0f - (y - 0.5f / c) / (0.5f - 0.5f / c), 0.0f, 1.0f);
}

} // namespace

const WaveshaperTables& waveshaperTables() noexcept {
    static const WaveshaperBuild tables;
    return tables;
}

float WaveshaperTables::curve(int c, float v) const noexcept {
    // Picks the nearest entry without interpolating: adding 128.5 before truncation centres v = 0
    // on 128 and rounds.
    return static_cast<float>(curves[std::clamp(c, 0, 5)][std::clamp(static_cast<int>(v * 128.0f + 128.5f), 0, 256)]) /
           32768.0f;
}

float WaveshaperTables::read(const float* table, float index) noexcept {
    // A non-finite index falls back to the middle of the table; without this the cast to int would
    // be undefined. At 512 the index stops at 511 with a fraction of 1, which lands exactly on the
    // last sample.
    const float x = std::isfinite(index) ? std::clamp(index, 0.0f, 512.0f) : 256.0f;
    const int i = std::min(511, static_cast<int>(x));
    return table[i + 1] + (table[i + 2] - table[i + 1]) * (x - static_cast<float>(i));
}

void WaveshaperModel::init(float rate_, float startPhase) noexcept {
    rate = rate_;
    phase = startPhase;
    pending = 0.0f;
    low = startPhase <= 0.5f;
    triangle.reset(startPhase);
    for (Smoothed* s : {&position, &driveA, &driveB, &mix, &width, &lowPass})
        s->current = 0.0f;
    lowPassState = 0.0f;
    smoothing = modelCoefficient(5.0f, rate / 4.0f);
    countdown = 1;
}

void WaveshaperModel::update(bool reset, const float* p, float keyFrequency) noexcept {
    // m runs from 3 at a symmetric setting to 5.5 at either extreme, so lopsided triangles start
    // fading at lower notes.
    const float m = 5.0f * std::fabs(p[1] - 0.5f) + 3.0f;
    const float o = fadeTerm(m * keyFrequency / rate, 16.0f);
    const float r = fadeTerm(3.0f * m * keyFrequency / rate, 12.0f);
    // Full drive is 0.49, which maps an input of ±1 to indices 5..507 and stays inside the table.
    // High notes fall back to 0.03, a narrow stretch around the centre.
    driveA.target = 0.46f * p[2] * r * r * r + 0.03f;
    driveB.target = 0.46f * p[4] * r * r * r + 0.03f;
    mix.target = p[5] * p[5];
    width.target = 0.49f * p[1] + 0.5f;
    // As o drops to 0 the position moves to 2, the straight-line curve. The 3.9999 keeps the
    // integer part at 3 or less, so the blend partner is at most curve 4.
    position.target = (o * o * o * (p[0] - 0.5f) + 0.5f) * 3.9999f;
    lowPass.target = modelCoefficient(100.0f * std::pow(200.0f, p[3]), rate);
    if (reset)
        for (Smoothed* s : {&position, &driveA, &driveB, &mix, &width, &lowPass})
            s->current = s->target;
}

float WaveshaperModel::variableTriangle(float a, float w) noexcept {
    // The change of slope at a corner, per sample; w must lie strictly between 0 and 1, which the
    // clamp in render provides.
    const float magnitude = (1.0f / w + 1.0f / (1.0f - w)) * a;
    phase += a;
    float first = 0.0f;
    float second = pending;
    float naive = 0.0f;
    // low differs when the phase passes the peak, but also when a moving width sweeps past the
    // phase. In that second case the corner can be more than a sample away, and the correction is
    // skipped while the flag still updates.
    if (low != (phase < w)) {
        const float f = (phase - w) / a;
        if (std::fabs(f) <= 1.0f) {
            // Halving the distance suits the polynomial, which falls from 0.1875 at 0 to 0 at 0.5,
            // so a corner's effect ends one sample away. The peak is lowered here and the trough
            // raised below, on the samples either side.
            first -= magnitude * cornerPolynomial(f * 0.5f);
            second -= magnitude * cornerPolynomial((1.0f - f) * 0.5f);
        }
        low = phase < w;
    }
    if (phase >= 1.0f) {
        phase -= 1.0f;
        const float r = phase / a;
        first += magnitude * cornerPolynomial(r * 0.5f);
        low = true;
        second += magnitude * cornerPolynomial((1.0f - r) * 0.5f);
        naive = phase / w;
    } else {
        naive = phase < w ? phase / w : 1.0f - (phase - w) / (1.0f - w);
    }
    pending = first + naive;
    return 2.0f * second - 1.0f;
}

float WaveshaperModel::render(float f) noexcept {
    if (--countdown <= 0) {
        countdown = 4;
        for (Smoothed* s : {&position, &driveA, &driveB, &mix, &width, &lowPass})
            s->current += (s->target - s->current) * smoothing;
    }
    const float b = std::clamp(f / rate, 1e-6f, 0.25f);
    // At least two samples per slope keep the peak and trough out of the same call; with b at most
    // 0.25 the lower bound cannot pass the upper.
    width.current = std::clamp(width.current, 2.0f * b, 1.0f - 2.0f * b);
    const float v = variableTriangle(b, width.current);
    const float w = triangle.next(b);
    const WaveshaperTables& t = waveshaperTables();
    // The factor 127 maps −1..1 to 1..255, leaving an entry of headroom at both ends.
    const float j = v * 127.0f + 128.0f;
    const int k = static_cast<int>(std::clamp(j, 0.0f, 256.0f));
    const float frac = j - std::floor(j);
    const float tp = std::clamp(position.current, 0.0f, 3.9999f);
    const int c = static_cast<int>(tp);
    const auto at = [&t, k, frac](int curve) {
        const float a = static_cast<float>(t.curves[curve][k]);
        return (a + (static_cast<float>(t.curves[curve][k + 1]) - a) * frac) / 32768.0f;
    };
    const float ca = at(c), cb = at(c + 1);
    const float s = ca + (cb - ca) * (tp - static_cast<float>(c));
    const float y = WaveshaperTables::read(t.t1, (s * driveA.current + 0.5f) * 512.0f);
    lowPassState += (y - lowPassState) * lowPass.current;
    const float z = WaveshaperTables::read(t.t2, (lowPassState * driveB.current + 0.5f) * 512.0f);
    // Equals −sin(π·w/2), which bends the triangle into a sine of inverted sign; at mix 0 this is
    // all that is heard.
    const float sine = sine1024(0.25f * w + 0.5f);
    return 0.7f * ((z - sine) * mix.current + sine);
}

} // namespace Vantor::Q6Z::ModernAnalog

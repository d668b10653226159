/*
 * Supplies the shared maths of the oscillator models: filter coefficients, pitch ratios, table
 * sines, a band-limited triangle and a curve filler. The lookup tables are function-local statics,
 * so the first caller pays for filling them and later calls just read them. The table lookups
 * replace non-finite input with a neutral value and bring the rest into range, so their indices
 * stay inside the tables. The triangle alone carries state from call to call.
 */
#include "dsp/instruments/modernanalog/models/OscModelHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Vantor::Q6Z::ModernAnalog {

namespace {

// Splits a ratio into a whole-semitone factor and a factor in steps of 1/256 semitone, so two
// small tables cover 256 semitones with one multiplication.
struct SemitoneTables {
    std::array<float, 256> coarse{};
    std::array<float, 256> fine{};
    SemitoneTables() noexcept {
        for (int i = 0; i < 256; ++i) {
            coarse[static_cast<std::size_t>(i)] = static_cast<float>(std::exp2((i - 128) / 12.0));
            fine[static_cast<std::size_t>(i)] = static_cast<float>(std::exp2(i / 3072.0));
        }
    }
};

// The extra entry repeats the start of the cycle, so interpolating from entry 1023 needs no wrap.
struct SineTable {
    std::array<float, 1025> values{};
    SineTable() noexcept {
        for (int i = 0; i <= 1024; ++i)
            values[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(6.283185307179586 * i / 1024.0));
    }
};

// A five-term sine series through the cycle's listed points: −0.596846, −0.959634, −1,
// −0.942080, −0.573440 at 1000, 2000, 2500, 3000, 4000; its extreme (−1.00047) falls near 2450.
struct NearSineTable {
    std::array<float, kNearSineSize> values{};
    NearSineTable() noexcept {
        constexpr double c[5] = {0.9986057374376283, 0.013031364455658646, -0.0019165268196553271,
                                 -0.0011748577887549909, -0.0005222642572836344};
        for (int i = 0; i <= kNearSineSize / 2; ++i) {
            const double u = i / 5000.0;
            double f = 0.0;
            for (int k = 1; k <= 5; ++k)
                f += c[k - 1] * std::sin(k * 3.141592653589793 * u);
            // sin(k * pi) is not exactly zero in floating point, so both zero crossings are
            // forced. The other half is the negated mirror image, which keeps the table exactly
            // antisymmetric.
            if (i == 0 || i == kNearSineSize / 2)
                f = 0.0;
            values[static_cast<std::size_t>(i)] = static_cast<float>(-f);
            if (i > 0 && i < kNearSineSize / 2)
                values[static_cast<std::size_t>(kNearSineSize - i)] = static_cast<float>(f);
        }
    }
};

const SemitoneTables& semitoneTables() noexcept {
    static const SemitoneTables tables;
    return tables;
}
const SineTable& sineTable() noexcept {
    static const SineTable table;
    return table;
}

} // namespace

// Approximates a one-pole smoothing coefficient: about 2 * pi * a for small a (10 Hz at 44100 Hz
// gives 0.00142), rising to 0.93 at half the rate. Keep the frequency at or below that, as the
// result passes 1 soon after. A rate of zero or less yields 0, which freezes the smoother.
float modelCoefficient(float frequency, float rate) noexcept {
    const float a = rate > 0.0f ? frequency / rate : 0.0f;
    return ((a * a - a) * 17.7f + 6.2831855f) * a;
}

float semitoneRatio(float s) noexcept {
    const SemitoneTables& t = semitoneTables();
    // 12.5 semitones give x = 140.5: the coarse entry 140 is 2, the fine entry 128 is about
    // 1.0293, and the ratio is 2.0586. The upper limit keeps i at 255, and non-finite input gives
    // a ratio of 1.
    const float x = std::isfinite(s) ? std::clamp(s, -128.0f, 127.99f) + 128.0f : 128.0f;
    const int i = static_cast<int>(x);
    const int j = std::min(255, static_cast<int>((x - static_cast<float>(i)) * 256.0f));
    return t.coarse[static_cast<std::size_t>(i)] * t.fine[static_cast<std::size_t>(j)];
}

float sine1024(float u) noexcept {
    const float f = std::isfinite(u) ? (u - std::floor(u)) * 1024.0f : 0.0f;
    // For a tiny negative u the subtraction can round to a full 1, making f 1024; the cap then
    // reads the last entry with a fraction of 1.
    const int i = std::min(1023, static_cast<int>(f));
    const float* v = sineTable().values.data();
    return v[i] + (v[i + 1] - v[i]) * (f - static_cast<float>(i));
}

const float* nearSineTable() noexcept {
    static const NearSineTable table;
    return table.values.data();
}

float nearSine(float phase) noexcept {
    const float* t = nearSineTable();
    const float x = std::isfinite(phase) ? (phase - std::floor(phase)) * 10000.0f : 0.0f;
    // The modulo does the job of a guard entry here, for this index and for the neighbour below.
    const int i = static_cast<int>(x) % kNearSineSize;
    const float a = t[i];
    return a + (t[(i + 1) % kNearSineSize] - a) * (x - std::floor(x));
}

// Returns the triangle in -1..1, one sample late, so that a corner can be smoothed on both sides.
// x must be above zero because the corner's position is divided by it.
float CornerTriangle::next(float x) noexcept {
    phase += x;
    float first = 0.0f;
    float second = pending;
    pending = 0.0f;
    float naive = 0.0f;
    // At the peak the slope turns from 2 to -2 per cycle, a change of 4x per sample, hence the
    // factor; at the wrap the sign is reversed. `first` corrects the sample being stored and
    // `second` the one about to be returned. A flag change further than one sample from the corner
    // gets no correction.
    if (low != (phase < 0.5f)) {
        const float f = (phase - 0.5f) / x;
        if (std::fabs(f) <= 1.0f) {
            first -= 4.0f * x * cornerPolynomial(f * 0.5f);
            second -= 4.0f * x * cornerPolynomial((1.0f - f) * 0.5f);
        }
        low = phase < 0.5f;
    }
    if (phase >= 1.0f) {
        phase -= 1.0f;
        const float r = phase / x;
        first += 4.0f * x * cornerPolynomial(r * 0.5f);
        low = true;
        second += 4.0f * x * cornerPolynomial((1.0f - r) * 0.5f);
        naive = 2.0f * phase;
    } else {
        naive = phase < 0.5f ? 2.0f * phase : 1.0f - 2.0f * (phase - 0.5f);
    }
    pending = first + naive;
    return 2.0f * second - 1.0f;
}

// Needs at least two knots with strictly increasing kx, since the code divides by their spacing;
// knots beyond 64 are ignored.
void fillCurve(const float* kx, const float* ky, int n, float from, float step, float* out, int count) noexcept {
    // Fritsch-Carlson slopes: monotone between monotone knots, exact at every knot.
    float slope[64] = {};
    n = std::min(n, 64);
    for (int k = 0; k < n; ++k) {
        const float left = k > 0 ? (ky[k] - ky[k - 1]) / (kx[k] - kx[k - 1]) : 0.0f;
        const float right = k + 1 < n ? (ky[k + 1] - ky[k]) / (kx[k + 1] - kx[k]) : 0.0f;
        if (k == 0)
            slope[k] = right;
        else if (k + 1 == n)
            slope[k] = left;
        else
            slope[k] = left * right <= 0.0f ? 0.0f : 2.0f / (1.0f / left + 1.0f / right);
    }
    for (int i = 0; i < count; ++i) {
        // Positions outside the knots hold the end values.
        const float x = std::clamp(from + step * static_cast<float>(i), kx[0], kx[n - 1]);
        int k = 0;
        // The search stops at the last interval, so k + 1 stays valid. It starts from the first
        // knot for each point, so a negative step works too.
        while (k + 2 < n && x > kx[k + 1])
            ++k;
        const float h = kx[k + 1] - kx[k];
        const float t = (x - kx[k]) / h;
        const float t2 = t * t, t3 = t2 * t;
        // Slopes are per unit of x while t runs from 0 to 1, so each is multiplied by the interval
        // length h.
        out[i] = (2 * t3 - 3 * t2 + 1) * ky[k] + (t3 - 2 * t2 + t) * h * slope[k] + (-2 * t3 + 3 * t2) * ky[k + 1] +
                 (t3 - t2) * h * slope[k + 1];
    }
}

} // namespace Vantor::Q6Z::ModernAnalog

/*
 * Converts interleaved complex data between time and frequency in place. An inverse call may first
 * rotate phases; both directions then reorder the values by bit reversal and combine them in
 * stages of doubling size. The polar helpers are independent of the transform and share only the
 * value of π with it.
 */
#include "dsp/core/helpers/ComplexFft.h"

#include <cmath>
#include <utility>

namespace Vantor::Q6Z {

namespace {

constexpr double kComplexFftPi = 3.141592653589793;

void phaseStep(float* data, int N, const float* offsets, int start, float scale) noexcept {
    const float pi = static_cast<float>(kComplexFftPi);
    // The last pair ends at data[N], so for N of 2 or more the loop stays inside the 2N floats;
    // offsets is read up to index N - 1.
    for (int i = start + 1; i <= N - 1; ++i) {
        const float re = data[i];
        const float im = data[i + 1];
        const float m = std::sqrt(re * re + im * im);
        float phi = (re == 0.0f && im == 0.0f ? 0.0f : std::atan2(im, re)) + offsets[i] * scale;
        // One turn at most is removed; a larger angle still gives the same result, since sine and
        // cosine are periodic.
        if (phi > pi)
            phi -= 2.0f * pi;
        if (phi < -pi)
            phi += 2.0f * pi;
        data[i] = m * std::cos(phi);
        data[i + 1] = m * std::sin(phi);
    }
}

} // namespace

void complexFft(float* data, int N, bool inverse, const float* phaseOffsets, int phaseStart,
                float phaseScale) noexcept {
    if (inverse && phaseOffsets != nullptr && phaseScale > 0.0f)
        phaseStep(data, N, phaseOffsets, phaseStart, phaseScale);

    // j follows i with its bits reversed. The test i < j swaps each pair once: for N = 8, index 1
    // swaps with 4, and at i = 4, j is 1 and nothing moves.
    for (int i = 0, j = 0; i < N; ++i) {
        if (i < j) {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
        int m = N >> 1;
        // Adds one to j from the top bit down: set bits are cleared until a clear one is found,
        // which is then set.
        while (m >= 1 && j >= m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }

    // h is half the butterfly span: each stage joins two transforms of h values into one of 2h,
    // which needs the bit-reversed order made above.
    for (int h = 1; h < N; h <<= 1) {
        // The twiddle advances by a trigonometric recurrence: one sine and cosine per stage.
        const double theta = (inverse ? kComplexFftPi : -kComplexFftPi) / static_cast<double>(h);
        const double cosMinusOne = std::cos(theta) - 1.0;
        const double sinTheta = std::sin(theta);
        double wr = 1.0, wi = 0.0;
        for (int k = 0; k < h; ++k) {
            for (int a = k; a < N; a += 2 * h) {
                float* lo = data + 2 * a;
                float* hi = data + 2 * (a + h);
                const double tr = wr * static_cast<double>(hi[0]) - wi * static_cast<double>(hi[1]);
                const double ti = wr * static_cast<double>(hi[1]) + wi * static_cast<double>(hi[0]);
                hi[0] = static_cast<float>(static_cast<double>(lo[0]) - tr);
                hi[1] = static_cast<float>(static_cast<double>(lo[1]) - ti);
                lo[0] = static_cast<float>(static_cast<double>(lo[0]) + tr);
                lo[1] = static_cast<float>(static_cast<double>(lo[1]) + ti);
            }
            // wr must keep its old value until wi is updated, hence the temporary.
            const double nextR = wr + cosMinusOne * wr - sinTheta * wi;
            wi = wi + cosMinusOne * wi + sinTheta * wr;
            wr = nextR;
        }
    }
}

float toPolar(float* magnitude, float imaginary, float real) noexcept {
    const float pi = static_cast<float>(kComplexFftPi);
    *magnitude = std::sqrt(real * real + imaginary * imaginary);
    if (real > 0.0f)
        return std::atan(imaginary / real);
    // atan covers only the right half plane, so half a turn is added or removed: real -1 and
    // imaginary 1 give -π/4 + π = 3π/4.
    if (real < 0.0f)
        return std::atan(imaginary / real) + (imaginary >= 0.0f ? pi : -pi);
    if (imaginary > 0.0f)
        return pi / 2.0f;
    if (imaginary < 0.0f)
        return -pi / 2.0f;
    return 0.0f;
}

void fromPolar(float* imaginary, float* real, float angle, float magnitude) noexcept {
    *imaginary = magnitude * std::sin(angle);
    *real = magnitude * std::cos(angle);
}

} // namespace Vantor::Q6Z

#include "engine/modules/oscillators/Fft.h"

#include <cmath>
#include <cstddef>

namespace Dvk::Osc {

namespace {

// 2 pi as the single-precision constant, carried in double arithmetic. Keeping the float value
// makes the twiddles (and so every table built from a spectrum) identical to earlier builds.
constexpr double kTwoPi = static_cast<double>(6.2831854820251465f);

uint32_t reverseBits(uint32_t value, uint32_t bits) noexcept {
    uint32_t result = 0;
    for (uint32_t b = 0; b < bits; ++b) {
        result = (result << 1) | (value & 1u);
        value >>= 1;
    }
    return result;
}

} // namespace

Fft Fft::forSize(uint32_t size) noexcept {
    Fft setup;
    setup.size = size;
    uint32_t bits = 0;
    if (size != 0)
        while (((size >> bits) & 1u) == 0)
            ++bits;
    setup.log2Size = bits;
    return setup;
}

bool Fft::isValid() const noexcept {
    if (size == 0)
        return true;
    return (size & (size - 1)) == 0 && log2Size < 32 && (uint32_t{1} << log2Size) == size;
}

void Fft::transform(const Fft& setup, const float* inputReal, const float* inputImaginary,
                    float* outputReal, float* outputImaginary, bool inverse) noexcept {
    const uint32_t n = setup.size;
    if (n == 0)
        return;
    if (!setup.isValid()) {
        for (uint32_t i = 0; i < n; ++i)
            outputReal[i] = outputImaginary[i] = 0.0f;
        return;
    }

    float* re = outputReal;
    float* im = outputImaginary;

    // Bit-reversed copy into the outputs, which the butterflies then work on in place.
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t r = reverseBits(j, setup.log2Size);
        re[r] = inputReal[j];
        im[r] = inputImaginary != nullptr ? inputImaginary[j] : 0.0f;
    }

    // Butterfly stages. The twiddles of a stage come from the three-term recurrence
    // w(j + 1) = 2 cos(theta) w(j) - w(j - 1), so each stage costs one sine/cosine pair. It is
    // seeded with the exact (1, 0) at j = 0 and (cos theta, -sin theta) at j = -1: an inexact
    // first twiddle would leak rounding noise (around 1e-16) into bins that must stay exactly
    // zero, such as every bin but DC of a constant cycle. The twiddle loop is the outer one:
    // every twiddle is produced once per stage and used by all groups of that stage.
    double theta = inverse ? kTwoPi : -kTwoPi;
    for (uint32_t half = 1, span = 2; span <= n; half = span, span *= 2) {
        theta *= 0.5;
        const double s = std::sin(theta);
        const double c = std::cos(theta);
        const double twoC = 2.0 * c;
        double wrPrev = c, wiPrev = -s; // angle -theta
        double wr = 1.0, wi = 0.0;      // angle 0
        for (uint32_t j = 0; j < half; ++j) {
            if (j > 0) {
                const double wrNext = twoC * wr - wrPrev;
                const double wiNext = twoC * wi - wiPrev;
                wrPrev = wr;
                wiPrev = wi;
                wr = wrNext;
                wi = wiNext;
            }
            for (uint32_t a = j; a < n; a += span) {
                const uint32_t b = a + half;
                const auto tr = static_cast<float>(wr * re[b] - wi * im[b]);
                const auto ti = static_cast<float>(re[b] * wi + im[b] * wr);
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] = re[a] + tr;
                im[a] = im[a] + ti;
            }
        }
    }

    if (!inverse)
        return;

    const float scale = 1.0f / static_cast<float>(n);
    float peak = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        re[i] *= scale;
        im[i] *= scale;
        peak = std::fmax(peak, std::fabs(re[i]));
    }
    if (peak > 0.0f) {
        const float normalise = 1.0f / peak;
        for (uint32_t i = 0; i < n; ++i)
            re[i] *= normalise;
    }
}

} // namespace Dvk::Osc

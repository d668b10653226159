#include "dsp/core/kernels/Fft.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace Halvern::Dsp {

namespace {

// 2 pi as the single-precision constant, carried in double arithmetic. Keeping the float value
// makes the twiddles (and so every table built from a spectrum) identical to earlier builds.
constexpr double kFftTwoPi = static_cast<double>(6.2831854820251465f);

uint32_t reverseBits(uint32_t value, uint32_t bits) noexcept {
    uint32_t result = 0;
    for (uint32_t b = 0; b < bits; ++b) {
        result = (result << 1) | (value & 1u);
        value >>= 1;
    }
    return result;
}

constexpr uint32_t kMaxPreparedLog2 = 16;
static_assert((uint32_t{1} << kMaxPreparedLog2) == Fft::kMaxPreparedSize);

// Calls visit(stageHalf, j, wr, wi) for every twiddle of every butterfly stage, in the order
// the butterflies use them. The twiddles of a stage come from the three-term recurrence
// w(j + 1) = 2 cos(theta) w(j) - w(j - 1), so each stage costs one sine/cosine pair. It is
// seeded with the exact (1, 0) at j = 0 and (cos theta, -sin theta) at j = -1: an inexact
// first twiddle would leak rounding noise (around 1e-16) into bins that must stay exactly
// zero, such as every bin but DC of a constant cycle.
template <typename Visit>
void forEachTwiddle(uint32_t n, bool inverse, Visit&& visit) noexcept {
    double theta = inverse ? kFftTwoPi : -kFftTwoPi;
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
            visit(half, j, wr, wi);
        }
    }
}

// One butterfly on re/im at a and b = a + half with the twiddle (wr, wi).
inline void butterfly(float* re, float* im, uint32_t a, uint32_t half, double wr, double wi) noexcept {
    const uint32_t b = a + half;
    const auto tr = static_cast<float>(wr * re[b] - wi * im[b]);
    const auto ti = static_cast<float>(re[b] * wi + im[b] * wr);
    re[b] = re[a] - tr;
    im[b] = im[a] - ti;
    re[a] = re[a] + tr;
    im[a] = im[a] + ti;
}

// The reusable set-up of one size. The twiddles of the stage with half h are at h - 1 .. 2h - 2.
struct Prepared {
    std::vector<uint32_t> reversed;
    std::vector<double> forwardReal, forwardImaginary, inverseReal, inverseImaginary;

    explicit Prepared(uint32_t n, uint32_t log2Size)
        : reversed(n), forwardReal(n), forwardImaginary(n), inverseReal(n), inverseImaginary(n) {
        for (uint32_t j = 0; j < n; ++j)
            reversed[j] = reverseBits(j, log2Size);
        forEachTwiddle(n, false, [this](uint32_t half, uint32_t j, double wr, double wi) {
            forwardReal[half - 1 + j] = wr;
            forwardImaginary[half - 1 + j] = wi;
        });
        forEachTwiddle(n, true, [this](uint32_t half, uint32_t j, double wr, double wi) {
            inverseReal[half - 1 + j] = wr;
            inverseImaginary[half - 1 + j] = wi;
        });
    }
};

// Published set-ups by log2 of the size; written once each under the mutex, kept to the end.
std::atomic<const Prepared*> published[kMaxPreparedLog2 + 1] = {};

std::mutex& prepareMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<Prepared>* owners() {
    static std::unique_ptr<Prepared> kept[kMaxPreparedLog2 + 1];
    return kept;
}

} // namespace

void Fft::prepare(uint32_t size) {
    const Fft setup = forSize(size);
    if (size < 2 || !setup.isValid() || setup.log2Size > kMaxPreparedLog2 ||
        published[setup.log2Size].load(std::memory_order_acquire) != nullptr)
        return;
    const std::lock_guard<std::mutex> lock(prepareMutex());
    std::unique_ptr<Prepared>& owner = owners()[setup.log2Size];
    if (owner)
        return;
    owner = std::make_unique<Prepared>(size, setup.log2Size);
    published[setup.log2Size].store(owner.get(), std::memory_order_release);
}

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
    const Prepared* prepared =
        setup.log2Size <= kMaxPreparedLog2 ? published[setup.log2Size].load(std::memory_order_acquire) : nullptr;

    // Bit-reversed copy into the outputs, which the butterflies then work on in place.
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t r = prepared != nullptr ? prepared->reversed[j] : reverseBits(j, setup.log2Size);
        re[r] = inputReal[j];
        im[r] = inputImaginary != nullptr ? inputImaginary[j] : 0.0f;
    }

    // Butterfly stages. The butterflies of one stage touch disjoint pairs, so their order does
    // not change the result: with a prepared set-up they run group by group over contiguous
    // pairs; without, the twiddle loop is the outer one, so that every twiddle is produced once
    // per stage and used by all groups of that stage.
    if (prepared != nullptr) {
        const double* twiddleReal = inverse ? prepared->inverseReal.data() : prepared->forwardReal.data();
        const double* twiddleImaginary = inverse ? prepared->inverseImaginary.data() : prepared->forwardImaginary.data();
        for (uint32_t half = 1, span = 2; span <= n; half = span, span *= 2) {
            const double* wr = twiddleReal + (half - 1);
            const double* wi = twiddleImaginary + (half - 1);
            for (uint32_t start = 0; start < n; start += span)
                for (uint32_t j = 0; j < half; ++j)
                    butterfly(re, im, start + j, half, wr[j], wi[j]);
        }
    } else {
        forEachTwiddle(n, inverse, [n, re, im](uint32_t half, uint32_t j, double wr, double wi) {
            for (uint32_t a = j; a < n; a += 2 * half)
                butterfly(re, im, a, half, wr, wi);
        });
    }

    if (!inverse)
        return;

    const float scale = 1.0f / static_cast<float>(n);
    float peak = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        re[i] *= scale;
        im[i] *= scale;
        // The largest magnitude; a NaN never replaces it (as with fmax).
        const float magnitude = std::fabs(re[i]);
        if (magnitude > peak)
            peak = magnitude;
    }
    if (peak > 0.0f) {
        const float normalise = 1.0f / peak;
        for (uint32_t i = 0; i < n; ++i)
            re[i] *= normalise;
    }
}

} // namespace Halvern::Dsp

#include "engine/modules/oscillators/DecimatingFir.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/FloatLanesMemory.h"
#include "dsp/core/kernels/ProcessorFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Dvk::Osc {

namespace {

constexpr int32_t kDecimatingFirTaps = DecimatingFir::kTaps;
static_assert(kDecimatingFirTaps % 4 == 0, "the dot product runs four taps at a time");

// Zeroth-order modified Bessel function of the first kind (series; converges fast for the
// window's arguments).
double decimatingFirBesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (0.5 * x / k) * (0.5 * x / k);
        sum += term;
    }
    return sum;
}

struct DecimatingFirCoefficients {
    alignas(16) std::array<float, kDecimatingFirTaps> taps{};
};

// Cutoff at `cutoff` of the doubled rate (between the pass and stop edges), Kaiser beta 6.8
// (some 70 dB), scaled to a DC gain of 1. Symmetric, so the taps read the same in either order.
DecimatingFirCoefficients makeDecimatingFirCoefficients(double kCutoff) {
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kBeta = 6.8;
    DecimatingFirCoefficients c;
    double sum = 0.0;
    std::array<double, kDecimatingFirTaps> h{};
    const double middle = 0.5 * (kDecimatingFirTaps - 1);
    for (int32_t i = 0; i < kDecimatingFirTaps; ++i) {
        const double x = static_cast<double>(i) - middle;
        const double sinc = 2.0 * kCutoff * (x == 0.0 ? 1.0 : std::sin(2.0 * kPi * kCutoff * x) / (2.0 * kPi * kCutoff * x));
        const double r = x / middle;
        const double window = decimatingFirBesselI0(kBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / decimatingFirBesselI0(kBeta);
        h[static_cast<size_t>(i)] = sinc * window;
        sum += h[static_cast<size_t>(i)];
    }
    for (int32_t i = 0; i < kDecimatingFirTaps; ++i)
        c.taps[static_cast<size_t>(i)] = static_cast<float>(h[static_cast<size_t>(i)] / sum);
    return c;
}

const DecimatingFirCoefficients kDecimatingFirCoefficients = makeDecimatingFirCoefficients(0.225);
const DecimatingFirCoefficients kDecimatingFirHighRateCoefficients = makeDecimatingFirCoefficients(0.195);

#if defined(__x86_64__) || defined(__i386__)
#define ZORV_WIDE_DECIMATING_FIR 1
// The two filters' dot products side by side with AVX: the first's four lanes in the low half
// of a register, the second's in the high half, each lane the same products and sums in the
// same order as in processPair's four-lane form (AVX alone, no fused products).
__attribute__((target("avx"))) void decimatingFirPairWide(const float* a, const float* ca, const float* b,
                                                          const float* cb, float& firstOut, float& secondOut) noexcept {
    __m256 sum = _mm256_setzero_ps();
    if (ca == cb) {
        // One coefficient table (both filters at one rate): its four taps stand in both halves.
#pragma GCC unroll 16
        for (int32_t i = 0; i < kDecimatingFirTaps; i += 4) {
            const __m256 x = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a + i)), _mm_loadu_ps(b + i), 1);
            sum = _mm256_add_ps(sum, _mm256_mul_ps(x, _mm256_broadcast_ps(reinterpret_cast<const __m128*>(ca + i))));
        }
    } else {
#pragma GCC unroll 16
        for (int32_t i = 0; i < kDecimatingFirTaps; i += 4) {
            const __m256 x = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a + i)), _mm_loadu_ps(b + i), 1);
            const __m256 c =
                _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(ca + i)), _mm_loadu_ps(cb + i), 1);
            sum = _mm256_add_ps(sum, _mm256_mul_ps(x, c));
        }
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, sum);
    firstOut = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    secondOut = (lanes[4] + lanes[5]) + (lanes[6] + lanes[7]);
}

// Two outputs whose windows lie four samples apart (x and x + 4: outputs j and j + 2 of a run):
// one eight-float load holds group i of the first's window in its low half and group i of the
// second's in its high half, both taken by the same four taps; so no insert and no second load
// per group. Every lane the same products added in the same order as in the four-lane form.
__attribute__((target("avx"))) void decimatingFirSkipPairWide(const float* x, const float* c, float& firstOut,
                                                              float& secondOut) noexcept {
    __m256 sum = _mm256_setzero_ps();
#pragma GCC unroll 16
    for (int32_t i = 0; i < kDecimatingFirTaps; i += 4)
        sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(x + i),
                                               _mm256_broadcast_ps(reinterpret_cast<const __m128*>(c + i))));
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, sum);
    firstOut = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    secondOut = (lanes[4] + lanes[5]) + (lanes[6] + lanes[7]);
}
#else
#define ZORV_WIDE_DECIMATING_FIR 0
#endif

// Decided while the program starts (before any audio thread runs), then only read.
const bool kWideDecimatingFir = ZORV_WIDE_DECIMATING_FIR && Halvern::Dsp::hasAvx();

} // namespace

const float* DecimatingFir::push(float older, float newer) noexcept {
    for (const float x : {older, newer}) {
        position = (position + 1) & (kTaps - 1);
        history[position] = x;
        history[position + kTaps] = x;
    }
    // The oldest of the last kTaps samples is at position + 1.
    return history + position + 1;
}

const float* DecimatingFir::coefficients() const noexcept {
    return taps != nullptr ? taps : kDecimatingFirCoefficients.taps.data();
}

float DecimatingFir::process(float older, float newer) noexcept {
    using Halvern::Dsp::FloatLanes;
    const float* window = push(older, newer);
    const float* c = coefficients();
    FloatLanes sum{};
    for (int32_t i = 0; i < kTaps; i += 4)
        sum += Halvern::Dsp::loadLanes(window + i) * Halvern::Dsp::loadLanes(c + i);
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

void DecimatingFir::processPair(DecimatingFir& first, float firstOlder, float firstNewer, float& firstOut,
                                DecimatingFir& second, float secondOlder, float secondNewer,
                                float& secondOut) noexcept {
    using Halvern::Dsp::FloatLanes;
    const float* a = first.push(firstOlder, firstNewer);
    const float* b = second.push(secondOlder, secondNewer);
    const float* ca = first.coefficients();
    const float* cb = second.coefficients();
#if ZORV_WIDE_DECIMATING_FIR
    if (kWideDecimatingFir) {
        decimatingFirPairWide(a, ca, b, cb, firstOut, secondOut);
        return;
    }
#endif
    FloatLanes sumA{}, sumB{};
    for (int32_t i = 0; i < kTaps; i += 4) {
        sumA += Halvern::Dsp::loadLanes(a + i) * Halvern::Dsp::loadLanes(ca + i);
        sumB += Halvern::Dsp::loadLanes(b + i) * Halvern::Dsp::loadLanes(cb + i);
    }
    firstOut = (sumA[0] + sumA[1]) + (sumA[2] + sumA[3]);
    secondOut = (sumB[0] + sumB[1]) + (sumB[2] + sumB[3]);
}

void DecimatingFir::processRun(const float* pairs, float* out, int32_t n) noexcept {
    using Halvern::Dsp::FloatLanes;
    if (n <= 0)
        return;
    if (n > kMaxRun)
        n = kMaxRun;
    // The last kTaps samples, oldest first, then the run's new ones: output j's window is the
    // kTaps samples that end with its pair.
    alignas(16) float line[kTaps + 2 * kMaxRun];
    std::memcpy(line, history + position + 1, sizeof(float) * kTaps);
    std::memcpy(line + kTaps, pairs, sizeof(float) * 2 * static_cast<size_t>(n));
    const float* c = coefficients();
    int32_t j = 0;
#if ZORV_WIDE_DECIMATING_FIR
    if (kWideDecimatingFir) {
        // Outputs j and j + 2 (windows four samples apart), then j + 1 and j + 3.
        for (; j + 4 <= n; j += 4) {
            decimatingFirSkipPairWide(line + 2 * j + 2, c, out[j], out[j + 2]);
            decimatingFirSkipPairWide(line + 2 * j + 4, c, out[j + 1], out[j + 3]);
        }
        for (; j + 2 <= n; j += 2)
            decimatingFirPairWide(line + 2 * j + 2, c, line + 2 * j + 4, c, out[j], out[j + 1]);
    }
#endif
    for (; j < n; ++j) {
        const float* window = line + 2 * j + 2;
        FloatLanes sum{};
        for (int32_t i = 0; i < kTaps; i += 4)
            sum += Halvern::Dsp::loadLanes(window + i) * Halvern::Dsp::loadLanes(c + i);
        out[j] = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    }
    // The history as the calls leave it: the last kTaps samples in order, each standing twice,
    // the newest at `position`.
    const float* last = line + 2 * n;
    std::memcpy(history, last, sizeof(float) * kTaps);
    std::memcpy(history + kTaps, last, sizeof(float) * kTaps);
    position = kTaps - 1;
}

void DecimatingFir::setOutputRate(float rate) noexcept {
    taps = rate >= 88000.0f ? kDecimatingFirHighRateCoefficients.taps.data() : nullptr;
}

void DecimatingFir::clear() noexcept {
    std::memset(history, 0, sizeof history);
    position = 0;
}

} // namespace Dvk::Osc

#undef ZORV_WIDE_DECIMATING_FIR

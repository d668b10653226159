/*
 * Runs the inner loops of the block oversampler eight floats at a time with AVX, chosen at run
 * time. Each public function hands its arguments to a kernel when the processor has AVX and
 * returns how many items that kernel finished, a multiple of eight, or 0 when nothing was done.
 * The callers in OversampleBlock carry on from that index with narrower loops, so a return of 0
 * simply leaves them the whole block. No filter state is kept here: the callers own the history
 * and update it themselves.
 */
#include "dsp/core/kernels/OversampleBlockWide.h"

#include "dsp/core/kernels/Oversampling.h"
#include "dsp/core/kernels/ProcessorFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZORV_WIDE_OVERSAMPLING 1
#else
#define ZORV_WIDE_OVERSAMPLING 0
#endif

namespace Halvern::Dsp::OversampleBlockWide {

namespace {

#if ZORV_WIDE_OVERSAMPLING
// Takes `previous` by value, so the caller must store the last input itself. With n = 13 this
// handles 8 inputs, writes 16 outputs and returns 8.
__attribute__((target("avx"))) int32_t raiseKernel(float previous, const float* x, int32_t n, float* out) noexcept {
    const __m256 minusHalf = _mm256_set1_ps(-0.5f);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        // The inputs one place back: `previous` before the first.
        const __m256 p =
            i > 0 ? _mm256_loadu_ps(x + i - 1) : _mm256_setr_ps(previous, x[0], x[1], x[2], x[3], x[4], x[5], x[6]);
        // The midpoint of neighbours: p = 1 and v = 3 give 3 + 2 x -0.5 = 2.
        const __m256 m = _mm256_add_ps(v, _mm256_mul_ps(_mm256_sub_ps(v, p), minusHalf));
        const __m256 low = _mm256_unpacklo_ps(m, v);  // m0 v0 m1 v1 | m4 v4 m5 v5
        const __m256 high = _mm256_unpackhi_ps(m, v); // m2 v2 m3 v3 | m6 v6 m7 v7
        // The unpacks work within each 128-bit half, so the halves must be regrouped to put the
        // pairs in time order: 0x20 joins the two low halves (pairs 0 to 3), 0x31 the two high
        // ones (pairs 4 to 7).
        _mm256_storeu_ps(out + 2 * i, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_storeu_ps(out + 2 * i + 8, _mm256_permute2f128_ps(low, high, 0x31));
    }
    return i;
}

__attribute__((target("avx"))) int32_t splitKernel(const float* w, float* o, float* e, int32_t n) noexcept {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 a = _mm256_loadu_ps(w + 2 * i);
        const __m256 b = _mm256_loadu_ps(w + 2 * i + 8);
        const __m256 first = _mm256_permute2f128_ps(a, b, 0x20);  // a0 .. a3 b0 .. b3
        const __m256 second = _mm256_permute2f128_ps(a, b, 0x31); // a4 .. a7 b4 .. b7
        // The shuffle also works per half: 0x88 takes elements 0 and 2 of each operand, giving a0
        // a2 a4 a6 b0 b2 b4 b6, and 0xdd takes elements 1 and 3.
        _mm256_storeu_ps(o + i, _mm256_shuffle_ps(first, second, 0x88));
        _mm256_storeu_ps(e + i, _mm256_shuffle_ps(first, second, 0xdd));
    }
    return i;
}

__attribute__((target("avx"))) int32_t halfBandKernel(const float* o, const float* e, float* out, int32_t n) noexcept {
    using D = Decimator5<float>;
    const __m256 f = _mm256_set1_ps(D::kF);
    const __m256 g = _mm256_set1_ps(D::kG);
    const __m256 h = _mm256_set1_ps(D::kH);
    const __m256 c = _mm256_set1_ps(D::kCentre);
    int32_t i = 0;
    // The furthest read is o[i + 12], at most o[n + 4], the last of the 5 + n values the caller
    // has filled.
    for (; i + 8 <= n; i += 8) {
        // Keep this order of additions and separate multiplies: float addition is not associative,
        // and the narrower loops must round alike.
        __m256 sum =
            _mm256_add_ps(_mm256_mul_ps(f, _mm256_loadu_ps(o + i)), _mm256_mul_ps(g, _mm256_loadu_ps(o + i + 1)));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(h, _mm256_loadu_ps(o + i + 2)));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(c, _mm256_loadu_ps(e + i)));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(h, _mm256_loadu_ps(o + i + 3)));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(g, _mm256_loadu_ps(o + i + 4)));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(f, _mm256_loadu_ps(o + i + 5)));
        _mm256_storeu_ps(out + i, sum);
    }
    return i;
}
#endif

// Decided while the program starts (before any audio thread runs), then only read.
const bool kAvailable = ZORV_WIDE_OVERSAMPLING && Halvern::Dsp::hasAvx();

} // namespace

bool available() noexcept {
    return kAvailable;
}

int32_t raise(float previous, const float* x, int32_t n, float* out) noexcept {
#if ZORV_WIDE_OVERSAMPLING
    if (kAvailable)
        return raiseKernel(previous, x, n, out);
#endif
    (void)previous, (void)x, (void)n, (void)out;
    return 0;
}

int32_t split(const float* w, float* o, float* e, int32_t n) noexcept {
#if ZORV_WIDE_OVERSAMPLING
    if (kAvailable)
        return splitKernel(w, o, e, n);
#endif
    (void)w, (void)o, (void)e, (void)n;
    return 0;
}

int32_t halfBand(const float* o, const float* e, float* out, int32_t n) noexcept {
#if ZORV_WIDE_OVERSAMPLING
    if (kAvailable)
        return halfBandKernel(o, e, out, n);
#endif
    (void)o, (void)e, (void)out, (void)n;
    return 0;
}

} // namespace Halvern::Dsp::OversampleBlockWide

#undef ZORV_WIDE_OVERSAMPLING

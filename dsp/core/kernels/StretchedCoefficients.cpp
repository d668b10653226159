// The coefficient rows of the per-tap kernel (BandLimitedRead.h, steps above 2): the SSE2 form
// four taps at a time through `coefficients`, and the AVX2 form eight at a time with the same
// operations per tap (AVX2 alone, no fused multiply-add), so the rows are the same to the bit.
// Computing the row is most of such a read's cost: two table look-ups a tap (four where the
// kernel is capped), each a pair of neighbouring entries.
#include <cstring>

#include "dsp/core/kernels/BandLimitedRead.h"
#include "dsp/core/kernels/ProcessorFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZORV_COEFFICIENTS_WIDE 1
#else
#define ZORV_COEFFICIENTS_WIDE 0
#endif

namespace Halvern::Dsp::BandLimited {

namespace {

void narrowRow(const Shape& shape, float offset, int32_t count, float* out) noexcept {
    const Tables& t = tables();
    const FloatLanes offsets = FloatLanes{offset, offset, offset, offset} - FloatLanes{0.0f, 1.0f, 2.0f, 3.0f};
    const IntLanes magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    int32_t i = 0;
    for (; i < count; i += 4) {
        const auto fi = static_cast<float>(i);
        const FloatLanes distance = keepLanes(offsets - FloatLanes{fi, fi, fi, fi}, magnitude);
        FloatLanes c = coefficients(t, shape, distance);
        if (i + 4 > count) {
            const int32_t valid = count - i;
            c = keepLanes(c, IntLanes{0, 1, 2, 3} < IntLanes{valid, valid, valid, valid});
        }
        std::memcpy(out + i, &c, sizeof c);
    }
    for (; i % 8 != 0; ++i)
        out[i] = 0.0f;
}

#if ZORV_COEFFICIENTS_WIDE

#define ZORV_COEFFICIENTS_AVX2 __attribute__((target("avx2")))
#define ZORV_COEFFICIENTS_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The entries table[k] and table[k + 1] at the eight lane indices k: eight 8-byte loads (faster
// here than the processor's gather instructions), the first entries in `first`, the second in
// `second`, lane by lane.
ZORV_COEFFICIENTS_AVX2_INLINE void entryPairs(const float* table, __m256i index, __m256& first,
                                              __m256& second) noexcept {
    const __m128i low = _mm256_castsi256_si128(index);
    const __m128i high = _mm256_extracti128_si256(index, 1);
    const auto pair = [table](int32_t k) noexcept {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + k)));
    };
    const __m128 p01 = _mm_movelh_ps(pair(_mm_cvtsi128_si32(low)), pair(_mm_extract_epi32(low, 1)));
    const __m128 p23 = _mm_movelh_ps(pair(_mm_extract_epi32(low, 2)), pair(_mm_extract_epi32(low, 3)));
    const __m128 p45 = _mm_movelh_ps(pair(_mm_cvtsi128_si32(high)), pair(_mm_extract_epi32(high, 1)));
    const __m128 p67 = _mm_movelh_ps(pair(_mm_extract_epi32(high, 2)), pair(_mm_extract_epi32(high, 3)));
    const __m256 lowPairs = _mm256_insertf128_ps(_mm256_castps128_ps256(p01), p45, 1);
    const __m256 highPairs = _mm256_insertf128_ps(_mm256_castps128_ps256(p23), p67, 1);
    first = _mm256_shuffle_ps(lowPairs, highPairs, _MM_SHUFFLE(2, 0, 2, 0));
    second = _mm256_shuffle_ps(lowPairs, highPairs, _MM_SHUFFLE(3, 1, 3, 1));
}

// lookUpLanes (BandLimitedRead.h) for eight values of x.
ZORV_COEFFICIENTS_AVX2_INLINE __m256 lookUpWide(const float* table, __m256 x, float scale, int32_t points) noexcept {
    const __m256 at = _mm256_mul_ps(x, _mm256_set1_ps(scale));
    const __m256 inside = _mm256_cmp_ps(at, _mm256_set1_ps(static_cast<float>(points)), _CMP_LT_OQ);
    const __m256 clamped = _mm256_and_ps(at, inside);
    const __m256i k = _mm256_cvttps_epi32(clamped);
    const __m256 f = _mm256_sub_ps(clamped, _mm256_cvtepi32_ps(k));
    __m256 a, b;
    entryPairs(table, k, a, b);
    return _mm256_and_ps(_mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), f)), inside);
}

ZORV_COEFFICIENTS_AVX2 void wideRow(const Shape& shape, float offset, int32_t count, float* out) noexcept {
    const Tables& t = tables();
    // Lanes 0-3 are the taps of one group of four, lanes 4-7 of the next; each lane's distance is
    // (offset - its place in the group) - the group's first tap, as the four-lane form takes it.
    const __m256 offsets = _mm256_sub_ps(_mm256_set1_ps(offset), _mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3));
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i limit = _mm256_set1_epi32(count);
    constexpr int32_t kPoints = kHalfWidth * kResolution;
    for (int32_t i = 0; i < count; i += 8) {
        const auto lowGroup = static_cast<float>(i);
        const auto highGroup = static_cast<float>(i + 4);
        const __m256 groups =
            _mm256_setr_ps(lowGroup, lowGroup, lowGroup, lowGroup, highGroup, highGroup, highGroup, highGroup);
        const __m256 distance = _mm256_and_ps(_mm256_sub_ps(offsets, groups), magnitude);
        __m256 c;
        if (!shape.capped) {
            c = lookUpWide(t.prototype, _mm256_mul_ps(distance, _mm256_set1_ps(shape.inverseStretch)), kResolution,
                           kPoints);
        } else {
            c = _mm256_mul_ps(
                lookUpWide(t.sinc, _mm256_mul_ps(distance, _mm256_set1_ps(shape.sincScale)), kResolution, kPoints),
                lookUpWide(t.window, _mm256_mul_ps(distance, _mm256_set1_ps(shape.windowScale)), kWindowPoints,
                           kWindowPoints));
        }
        const __m256i taken = _mm256_cmpgt_epi32(limit, _mm256_add_epi32(lanes, _mm256_set1_epi32(i)));
        _mm256_storeu_ps(out + i, _mm256_and_ps(c, _mm256_castsi256_ps(taken)));
    }
}

#endif

} // namespace

CoefficientRow narrowCoefficientRow() noexcept {
    return &narrowRow;
}

CoefficientRow wideCoefficientRow() noexcept {
#if ZORV_COEFFICIENTS_WIDE
    return hasAvx2() ? &wideRow : &narrowRow;
#else
    return &narrowRow;
#endif
}

CoefficientRow coefficientRow() noexcept {
    // Decided once (hasAvx2() with the process's setting), then only read.
    static const CoefficientRow row = wideCoefficientRow();
    return row;
}

} // namespace Halvern::Dsp::BandLimited

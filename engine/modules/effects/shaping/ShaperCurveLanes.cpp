/*
 * Reads a shaper curve table for whole vectors of sub-samples and writes the results back over the
 * input. Two kernels carry the same arithmetic in the same order, one on four lanes and one on a
 * frame's eight with AVX2, and shapeSubSamples picks between them by a flag set at program start.
 * An edit to the arithmetic of one kernel has to be made in the other too, or the output would
 * depend on the processor.
 */
#include "engine/modules/effects/shaping/ShaperCurveLanes.h"

#include <cstring>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/FloatLanesMemory.h"
#include "dsp/core/kernels/LaneMask.h"
#include "dsp/core/kernels/ProcessorFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Only compiles the AVX2 kernel in; whether it runs is still decided by kWideShaping.
#define ZORV_WIDE_SHAPING 1
#else
#define ZORV_WIDE_SHAPING 0
#endif

namespace Dvk::Fx {

namespace {

using Halvern::Dsp::FloatLanes;
using Halvern::Dsp::IntLanes;

constexpr float kShaperCurvePlace = static_cast<float>(ShaperCurveTable::kLastPosition);

// Four sub-samples under scale s. The hold to [0, 1] is a max with 0, then a min with 1: the
// processor's max(p, 0) gives 0 for a NaN p (its second operand), as the held position does.
[[gnu::always_inline]] inline FloatLanes shaperCurveLanes(const ShaperCurveTable& table, FloatLanes u, float s,
                                                          float c0) noexcept {
    // Eight bytes hold an entry and its successor, so one copy per lane fetches both ends of the
    // line.
    typedef float Pair __attribute__((vector_size(8)));
    const FloatLanes p = (s * u + 1.0f) * 0.5f;
#if ZORV_WIDE_SHAPING
    const FloatLanes held = _mm_min_ps(_mm_max_ps(p, _mm_setzero_ps()), _mm_set1_ps(1.0f));
#else
    const FloatLanes below = p < 1.0f ? p : FloatLanes{1.0f, 1.0f, 1.0f, 1.0f};
    // A NaN fails p > 0 and so takes the zero, whatever the line above chose for it.
    const FloatLanes held = p > 0.0f ? below : FloatLanes{};
#endif
    const FloatLanes q = held * kShaperCurvePlace;
    // The conversion truncates, which is a floor here since q is never negative. For s = 1 and u =
    // 0, p is 0.5, q is 511.5, i is 511 and f is 0.5: the mean of entries 511 and 512.
    const IntLanes i = __builtin_convertvector(q, IntLanes);
    const FloatLanes f = q - __builtin_convertvector(i, FloatLanes);
    // The indices (0 .. 1023) as unsigned values: taking them out widens without a sign.
    uint32_t index[4];
    std::memcpy(index, &i, sizeof index);
    Pair pairs[4];
    // At index 1023 the pair takes in entry 1024, the repeat of entry 0, so the read stays inside
    // the array.
    for (int lane = 0; lane < 4; ++lane)
        std::memcpy(&pairs[lane], table.entries + index[lane], sizeof(Pair));
    // low becomes a0 b0 a1 b1 and high a2 b2 a3 b3; the even places then give the entries, the odd
    // ones their successors.
    const FloatLanes low = __builtin_shufflevector(pairs[0], pairs[1], 0, 1, 2, 3);
    const FloatLanes high = __builtin_shufflevector(pairs[2], pairs[3], 0, 1, 2, 3);
    const FloatLanes a = __builtin_shufflevector(low, high, 0, 2, 4, 6);
    const FloatLanes b = __builtin_shufflevector(low, high, 1, 3, 5, 7);
    return (a + (b - a) * f) - c0;
}

#if ZORV_WIDE_SHAPING
// AVX2 alone (no FMA: a fused product would round differently from the narrow kernel).
__attribute__((target("avx2"))) void shaperCurveWideKernel(const ShaperCurveTable& table, float* sub, const float* s,
                                                           float c0, int32_t frames) noexcept {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 place = _mm256_set1_ps(kShaperCurvePlace);
    const __m256 centre = _mm256_set1_ps(c0);
    for (int32_t j = 0; j < frames; ++j) {
        float* frame = sub + j * kShaperSubSamples;
        // One vector is exactly one frame, so a single scale serves all lanes; the unaligned load
        // asks no alignment of the caller's array.
        const __m256 u = _mm256_loadu_ps(frame);
        const __m256 p = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(s[j]), u), one), half);
        // The operand order matters: with zero second, the max turns a NaN into 0 before the index
        // is formed.
        const __m256 held = _mm256_min_ps(_mm256_max_ps(p, _mm256_setzero_ps()), one);
        const __m256 q = _mm256_mul_ps(held, place);
        const __m256i i = _mm256_cvttps_epi32(q);
        const __m256 f = _mm256_sub_ps(q, _mm256_cvtepi32_ps(i));
        const __m256 a = _mm256_i32gather_ps(table.entries, i, 4);
        const __m256 b = _mm256_i32gather_ps(table.entries + 1, i, 4);
        const __m256 y = _mm256_sub_ps(_mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), f)), centre);
        _mm256_storeu_ps(frame, y);
    }
}
#endif

// Decided while the program starts (before any audio thread runs), then only read.
const bool kWideShaping = ZORV_WIDE_SHAPING && Halvern::Dsp::hasAvx2();

} // namespace

bool wideShapingAvailable() noexcept {
    return kWideShaping;
}

void shapeSubSamplesNarrow(const ShaperCurveTable& table, float* sub, const float* s, float c0,
                           int32_t frames) noexcept {
    for (int32_t j = 0; j < frames; ++j) {
        float* frame = sub + j * kShaperSubSamples;
        // Two vectors of four make up a frame, both under s[j].
        for (int32_t k = 0; k < kShaperSubSamples; k += 4)
            Halvern::Dsp::storeLanes(frame + k, shaperCurveLanes(table, Halvern::Dsp::loadLanes(frame + k), s[j], c0));
    }
}

void shapeSubSamplesWide(const ShaperCurveTable& table, float* sub, const float* s, float c0, int32_t frames) noexcept {
#if ZORV_WIDE_SHAPING
    shaperCurveWideKernel(table, sub, s, c0, frames);
#else
    shapeSubSamplesNarrow(table, sub, s, c0, frames);
#endif
}

void shapeSubSamples(const ShaperCurveTable& table, float* sub, const float* s, float c0, int32_t frames) noexcept {
    if (kWideShaping)
        shapeSubSamplesWide(table, sub, s, c0, frames);
    else
        shapeSubSamplesNarrow(table, sub, s, c0, frames);
}

} // namespace Dvk::Fx

#undef ZORV_WIDE_SHAPING

// The AVX form of the polyphase runs (PolyphaseRun.h): eight lanes where PolyphaseDot.h's forms
// take two sets of four, each lane the same products and sums in the same order (AVX alone, no
// fused multiply-add), so the values are those of the SSE2 form to the bit.
#include <cstring>

#include "dsp/core/kernels/PolyphaseRun.h"
#include "dsp/core/kernels/WideFloatLanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace Halvern::Dsp::BandLimited {

namespace {

[[gnu::always_inline]] ZORV_WIDE_LANES_TARGET inline WideFloatLanes loadWide(const float* from) noexcept {
    WideFloatLanes v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

[[gnu::always_inline]] ZORV_WIDE_LANES_TARGET inline FloatLanes lowHalf(WideFloatLanes v) noexcept {
    return __builtin_shufflevector(v, v, 0, 1, 2, 3);
}

[[gnu::always_inline]] ZORV_WIDE_LANES_TARGET inline FloatLanes highHalf(WideFloatLanes v) noexcept {
    return __builtin_shufflevector(v, v, 4, 5, 6, 7);
}

// dotMono's sums: lanes 0-3 of each row's sum are its first partial sum, lanes 4-7 its second.
[[gnu::always_inline]] ZORV_WIDE_LANES_TARGET inline float wideDotMono(const float* a, const float* b, const float* x,
                                                                       int32_t length, float w) noexcept {
    WideFloatLanes sa = {}, sb = {};
    int32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const WideFloatLanes xi = loadWide(x + i);
        sa += loadWide(a + i) * xi;
        sb += loadWide(b + i) * xi;
    }
    FloatLanes sa0 = lowHalf(sa), sb0 = lowHalf(sb);
    if (i < length) { // the last four taps, in the first partial sums
        const FloatLanes xi = loadLanes(x + i);
        sa0 += loadLanes(a + i) * xi;
        sb0 += loadLanes(b + i) * xi;
    }
    const FloatLanes wl = {w, w, w, w};
    const FloatLanes ta = sa0 + highHalf(sa);
    const FloatLanes s = ta + (sb0 + highHalf(sb) - ta) * wl;
    return (s[0] + s[2]) + (s[1] + s[3]);
}

// dotStereo's sums: the low sums hold its partial sums 0 and 1, the high sums 2 and 3.
[[gnu::always_inline]] ZORV_WIDE_LANES_TARGET inline void wideDotStereo(const float* a, const float* b, const float* x,
                                                                        int32_t length, float w, float& left,
                                                                        float& right) noexcept {
    WideFloatLanes saLow = {}, saHigh = {}, sbLow = {}, sbHigh = {};
    int32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const FloatLanes a0 = loadLanes(a + i), a1 = loadLanes(a + i + 4);
        const FloatLanes b0 = loadLanes(b + i), b1 = loadLanes(b + i + 4);
        const WideFloatLanes xLow = loadWide(x + 2 * i), xHigh = loadWide(x + 2 * i + 8);
        saLow += __builtin_shufflevector(a0, a0, 0, 0, 1, 1, 2, 2, 3, 3) * xLow;
        saHigh += __builtin_shufflevector(a1, a1, 0, 0, 1, 1, 2, 2, 3, 3) * xHigh;
        sbLow += __builtin_shufflevector(b0, b0, 0, 0, 1, 1, 2, 2, 3, 3) * xLow;
        sbHigh += __builtin_shufflevector(b1, b1, 0, 0, 1, 1, 2, 2, 3, 3) * xHigh;
    }
    if (i < length) { // the last four taps: partial sums 0 and 1
        const FloatLanes a0 = loadLanes(a + i), b0 = loadLanes(b + i);
        const WideFloatLanes xLow = loadWide(x + 2 * i);
        saLow += __builtin_shufflevector(a0, a0, 0, 0, 1, 1, 2, 2, 3, 3) * xLow;
        sbLow += __builtin_shufflevector(b0, b0, 0, 0, 1, 1, 2, 2, 3, 3) * xLow;
    }
    const WideFloatLanes ua = saLow + saHigh; // (0 + 2), (1 + 3)
    const WideFloatLanes ub = sbLow + sbHigh;
    const FloatLanes wl = {w, w, w, w};
    const FloatLanes ta = lowHalf(ua) + highHalf(ua);
    const FloatLanes tb = lowHalf(ub) + highHalf(ub);
    const FloatLanes s = ta + (tb - ta) * wl;
    left = s[0] + s[2];
    right = s[1] + s[3];
}

// Two mono reads side by side: each row's sums as in wideDotMono, the blends and the last sums of
// both in one vector (lanes 0-3 the first read's, 4-7 the second's), each lane's operations as
// dotMono's. Written in intrinsics, which keep the four sums in registers.
[[gnu::noinline]] ZORV_WIDE_LANES_TARGET void wideDotMonoTwo(const RunTap& t, const RunTap& u, int32_t length,
                                                             float& first, float& second) noexcept {
    __m256 sa = _mm256_setzero_ps(), sb = _mm256_setzero_ps(), ua = _mm256_setzero_ps(), ub = _mm256_setzero_ps();
    int32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const __m256 xt = _mm256_loadu_ps(t.x + i);
        const __m256 xu = _mm256_loadu_ps(u.x + i);
        sa = _mm256_add_ps(sa, _mm256_mul_ps(_mm256_loadu_ps(t.a + i), xt));
        sb = _mm256_add_ps(sb, _mm256_mul_ps(_mm256_loadu_ps(t.b + i), xt));
        ua = _mm256_add_ps(ua, _mm256_mul_ps(_mm256_loadu_ps(u.a + i), xu));
        ub = _mm256_add_ps(ub, _mm256_mul_ps(_mm256_loadu_ps(u.b + i), xu));
    }
    if (i < length) { // the last four taps, into the low halves (the first partial sums)
        const __m128 xt = _mm_loadu_ps(t.x + i);
        const __m128 xu = _mm_loadu_ps(u.x + i);
        sa = _mm256_insertf128_ps(sa, _mm_add_ps(_mm256_castps256_ps128(sa), _mm_mul_ps(_mm_loadu_ps(t.a + i), xt)), 0);
        sb = _mm256_insertf128_ps(sb, _mm_add_ps(_mm256_castps256_ps128(sb), _mm_mul_ps(_mm_loadu_ps(t.b + i), xt)), 0);
        ua = _mm256_insertf128_ps(ua, _mm_add_ps(_mm256_castps256_ps128(ua), _mm_mul_ps(_mm_loadu_ps(u.a + i), xu)), 0);
        ub = _mm256_insertf128_ps(ub, _mm_add_ps(_mm256_castps256_ps128(ub), _mm_mul_ps(_mm_loadu_ps(u.b + i), xu)), 0);
    }
    // (low half + high half) of each read's sums, the first read's in lanes 0-3.
    const __m256 ta = _mm256_add_ps(_mm256_permute2f128_ps(sa, ua, 0x20), _mm256_permute2f128_ps(sa, ua, 0x31));
    const __m256 tb = _mm256_add_ps(_mm256_permute2f128_ps(sb, ub, 0x20), _mm256_permute2f128_ps(sb, ub, 0x31));
    const __m256 w = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(t.w)), _mm_set1_ps(u.w), 1);
    const __m256 s = _mm256_add_ps(ta, _mm256_mul_ps(_mm256_sub_ps(tb, ta), w));
    const __m256 h = _mm256_add_ps(s, _mm256_permute_ps(s, _MM_SHUFFLE(1, 0, 3, 2))); // (0 + 2), (1 + 3)
    const __m128 low = _mm256_castps256_ps128(h);
    const __m128 high = _mm256_extractf128_ps(h, 1);
    first = _mm_cvtss_f32(_mm_add_ss(low, _mm_movehdup_ps(low)));
    second = _mm_cvtss_f32(_mm_add_ss(high, _mm_movehdup_ps(high)));
}

template <bool Stereo>
struct WideDot {
    // Not forced inline: the shared loop they are called from is compiled for no particular
    // target on its own; inlined into wideRun, it calls them from code compiled for AVX, which
    // inlines them.
    ZORV_WIDE_LANES_TARGET void one(const RunTap& t, int32_t length, float& l, float& r) const noexcept {
        if constexpr (Stereo)
            wideDotStereo(t.a, t.b, t.x, length, t.w, l, r);
        else
            l = wideDotMono(t.a, t.b, t.x, length, t.w);
    }
    ZORV_WIDE_LANES_TARGET void two(const RunTap& t, const RunTap& u, int32_t length, float& l, float& r, float& l2,
                                    float& r2) const noexcept {
        if constexpr (Stereo) {
            wideDotStereo(t.a, t.b, t.x, length, t.w, l, r);
            wideDotStereo(u.a, u.b, u.x, length, u.w, l2, r2);
        } else {
            wideDotMonoTwo(t, u, length, l, l2);
        }
    }
};

template <bool Stereo>
ZORV_WIDE_LANES_TARGET int32_t wideRun(const RunSource& source, const RunLimits& limits, double& p, double delta,
                                       int32_t count, float* left, float* right) noexcept {
    return runPolyphase<Stereo>(source, limits, p, delta, count, left, right, WideDot<Stereo>{});
}

} // namespace

RunReader wideRunReader(bool stereo) noexcept {
    return stereo ? &wideRun<true> : &wideRun<false>;
}

} // namespace Halvern::Dsp::BandLimited

#else

namespace Halvern::Dsp::BandLimited {

// No AVX on this processor family: the SSE2 form (where there is one).
RunReader wideRunReader(bool stereo) noexcept {
    return narrowRunReader(stereo);
}

} // namespace Halvern::Dsp::BandLimited

#endif

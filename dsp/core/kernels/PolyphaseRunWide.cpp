// The AVX form of the polyphase runs (PolyphaseRun.h): eight lanes where PolyphaseDot.h's forms
// take two sets of four, each lane the same products and sums in the same order (AVX alone, no
// fused multiply-add), so the values are those of the SSE2 form to the bit.
#include <cstddef>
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

// dotMono's sums: lanes 0-3 of the sum are its first partial sum, lanes 4-7 its second.
[[gnu::always_inline]] ZORV_WIDE_LANES_TARGET inline float wideDotMono(const float* a, const float* x,
                                                                       int32_t length) noexcept {
    WideFloatLanes sum = {};
    int32_t i = 0;
    for (; i + 8 <= length; i += 8)
        sum += loadWide(a + i) * loadWide(x + i);
    FloatLanes s0 = lowHalf(sum);
    if (i < length) // the last four taps, in the first partial sum
        s0 += loadLanes(a + i) * loadLanes(x + i);
    const FloatLanes s = s0 + highHalf(sum);
    return (s[0] + s[2]) + (s[1] + s[3]);
}

// dotStereo's sums: the low sum holds its partial sums 0 and 1, the high sum 2 and 3.
[[gnu::always_inline]] ZORV_WIDE_LANES_TARGET inline void wideDotStereo(const float* a, const float* x,
                                                                        int32_t length, float& left,
                                                                        float& right) noexcept {
    WideFloatLanes low = {}, high = {};
    int32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const FloatLanes a0 = loadLanes(a + i), a1 = loadLanes(a + i + 4);
        low += __builtin_shufflevector(a0, a0, 0, 0, 1, 1, 2, 2, 3, 3) * loadWide(x + 2 * i);
        high += __builtin_shufflevector(a1, a1, 0, 0, 1, 1, 2, 2, 3, 3) * loadWide(x + 2 * i + 8);
    }
    if (i < length) { // the last four taps: partial sums 0 and 1
        const FloatLanes a0 = loadLanes(a + i);
        low += __builtin_shufflevector(a0, a0, 0, 0, 1, 1, 2, 2, 3, 3) * loadWide(x + 2 * i);
    }
    const WideFloatLanes u = low + high; // (0 + 2), (1 + 3)
    const FloatLanes t = lowHalf(u) + highHalf(u);
    left = t[0] + t[2];
    right = t[1] + t[3];
}

// Two mono reads side by side: each read's sums as in wideDotMono, the last sums of both in one
// vector (lanes 0-3 the first read's, 4-7 the second's), each lane's operations as dotMono's.
// Written in intrinsics, which keep the sums in registers.
[[gnu::noinline]] ZORV_WIDE_LANES_TARGET void wideDotMonoTwo(const RunTap& t, const RunTap& u, int32_t length,
                                                             float& first, float& second) noexcept {
    __m256 st = _mm256_setzero_ps(), su = _mm256_setzero_ps();
    int32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        st = _mm256_add_ps(st, _mm256_mul_ps(_mm256_loadu_ps(t.a + i), _mm256_loadu_ps(t.x + i)));
        su = _mm256_add_ps(su, _mm256_mul_ps(_mm256_loadu_ps(u.a + i), _mm256_loadu_ps(u.x + i)));
    }
    if (i < length) { // the last four taps, into the low halves (the first partial sums)
        const __m128 lt = _mm_mul_ps(_mm_loadu_ps(t.a + i), _mm_loadu_ps(t.x + i));
        const __m128 lu = _mm_mul_ps(_mm_loadu_ps(u.a + i), _mm_loadu_ps(u.x + i));
        st = _mm256_insertf128_ps(st, _mm_add_ps(_mm256_castps256_ps128(st), lt), 0);
        su = _mm256_insertf128_ps(su, _mm_add_ps(_mm256_castps256_ps128(su), lu), 0);
    }
    // (low half + high half) of each read's sums, the first read's in lanes 0-3.
    const __m256 s = _mm256_add_ps(_mm256_permute2f128_ps(st, su, 0x20), _mm256_permute2f128_ps(st, su, 0x31));
    const __m256 h = _mm256_add_ps(s, _mm256_permute_ps(s, _MM_SHUFFLE(1, 0, 3, 2))); // (0 + 2), (1 + 3)
    const __m128 low = _mm256_castps256_ps128(h);
    const __m128 high = _mm256_extractf128_ps(h, 1);
    first = _mm_cvtss_f32(_mm_add_ss(low, _mm_movehdup_ps(low)));
    second = _mm_cvtss_f32(_mm_add_ss(high, _mm_movehdup_ps(high)));
}

// One mono read's sums over a row of Length taps: lanes 0-3 dotMono's first partial sum, lanes
// 4-7 its second, each built up from zero in dotMono's order.
template <int32_t Length>
[[gnu::always_inline]] ZORV_WIDE_LANES_TARGET inline __m256 rowSums(const float* a, const float* x) noexcept {
    __m256 s = _mm256_setzero_ps();
#pragma GCC unroll 8
    for (int32_t i = 0; i + 8 <= Length; i += 8)
        s = _mm256_add_ps(s, _mm256_mul_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(x + i)));
    if constexpr (Length % 8 != 0) { // the last four taps, into the first partial sum
        constexpr int32_t i = Length / 8 * 8;
        const __m128 last = _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(x + i));
        s = _mm256_insertf128_ps(s, _mm_add_ps(_mm256_castps256_ps128(s), last), 0);
    }
    return s;
}

// (low half + high half) of reads r and r + 4 side by side: lanes 0-3 read r's, 4-7 read r + 4's.
[[gnu::always_inline]] ZORV_WIDE_LANES_TARGET inline __m256 halvesAdded(__m256 r, __m256 r4) noexcept {
    return _mm256_add_ps(_mm256_permute2f128_ps(r, r4, 0x20), _mm256_permute2f128_ps(r, r4, 0x31));
}

// floor(q) for |q| under 2^52, in one instruction: the whole part runTap takes, as a double.
[[gnu::always_inline]] ZORV_WIDE_LANES_TARGET inline double floorOf(double q) noexcept {
    const __m128d v = _mm_set_sd(q);
    return _mm_cvtsd_f64(_mm_floor_sd(v, v));
}

// Mono reads of the clear frames eight at a time (one float a frame), each read's row and frames
// those runTap takes and its sums as rowSums, the eight last sums together: lane j of the result
// is read j's (s[0] + s[2]) + (s[1] + s[3]), as dotMono's. The positions follow one another by
// the same additions as the frame-by-frame loop's. The rows' stride follows from their length
// (BandLimitedRead.cpp), and a source without an origin (every read of a whole sample's copies)
// skips adding it (p + 0 is p, and -0 reads as 0 does), so that a read's address takes fewer
// steps; its values are the same.
template <int32_t Length, bool Origin>
ZORV_WIDE_LANES_TARGET int32_t monoEights(const RunSource& source, double& at, double delta, int32_t clear,
                                          float* left) noexcept {
    constexpr ptrdiff_t kRowStride = (Length + 7) / 8 * 8;
    const PolyphaseBand& band = *source.band;
    if (source.stride != 1 || band.stride != kRowStride)
        return 0;
    const float* frames = source.base + (1 - band.half); // the first tap of whole part 0
    const float* rows = band.taps;
    const double origin = source.origin;
    const double scale = source.scale;
    double p = at;
    int32_t k = 0;
    for (; k + 8 <= clear; k += 8) {
        __m256 s[8];
        // Unrolled, so that the eight sums stay in registers.
#pragma GCC unroll 8
        for (int32_t r = 0; r < 8; ++r) {
            const double q = Origin ? (p + origin) * scale : p * scale;
            const double whole = floorOf(q);
            // The row phaseOf gives, as a 64-bit index (the same value, 0 .. kPhases).
            const auto phase = static_cast<int64_t>((q - whole) * kPhases + 0.5);
            s[r] = rowSums<Length>(rows + phase * kRowStride, frames + static_cast<int64_t>(whole));
            p += delta;
        }
        const __m256 p0 = halvesAdded(s[0], s[4]), p1 = halvesAdded(s[1], s[5]);
        const __m256 p2 = halvesAdded(s[2], s[6]), p3 = halvesAdded(s[3], s[7]);
        // Lanes (0 + 2, 1 + 3) of reads 0 and 1 (and 4, 5), then of reads 2 and 3 (and 6, 7).
        const __m256 q01 = _mm256_add_ps(_mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(1, 0, 1, 0)),
                                         _mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 2, 3, 2)));
        const __m256 q23 = _mm256_add_ps(_mm256_shuffle_ps(p2, p3, _MM_SHUFFLE(1, 0, 1, 0)),
                                         _mm256_shuffle_ps(p2, p3, _MM_SHUFFLE(3, 2, 3, 2)));
        _mm256_storeu_ps(left + k, _mm256_add_ps(_mm256_shuffle_ps(q01, q23, _MM_SHUFFLE(2, 0, 2, 0)),
                                                 _mm256_shuffle_ps(q01, q23, _MM_SHUFFLE(3, 1, 3, 1))));
    }
    at = p;
    return k;
}

template <int32_t Length>
ZORV_WIDE_LANES_TARGET inline int32_t eights(const RunSource& source, double& at, double delta, int32_t clear,
                                             float* left) noexcept {
    return source.origin == 0.0 ? monoEights<Length, false>(source, at, delta, clear, left)
                                : monoEights<Length, true>(source, at, delta, clear, left);
}

template <bool Stereo>
struct WideDot {
    // Not forced inline: the shared loop they are called from is compiled for no particular
    // target on its own; inlined into wideRun, it calls them from code compiled for AVX, which
    // inlines them.
    ZORV_WIDE_LANES_TARGET void one(const RunTap& t, int32_t length, float& l, float& r) const noexcept {
        if constexpr (Stereo)
            wideDotStereo(t.a, t.x, length, l, r);
        else
            l = wideDotMono(t.a, t.x, length);
    }
    ZORV_WIDE_LANES_TARGET void two(const RunTap& t, const RunTap& u, int32_t length, float& l, float& r, float& l2,
                                    float& r2) const noexcept {
        if constexpr (Stereo) {
            wideDotStereo(t.a, t.x, length, l, r);
            wideDotStereo(u.a, u.x, length, l2, r2);
        } else {
            wideDotMonoTwo(t, u, length, l, l2);
        }
    }
    // The band rows' lengths (BandLimitedRead.cpp: 2 x ceil(kHalfWidth x stretch) rounded up to 4).
    ZORV_WIDE_LANES_TARGET int32_t many(const RunSource& source, double& at, double delta, int32_t clear,
                                        float* left) const noexcept {
        if constexpr (Stereo)
            return 0;
        switch (source.band->length) {
        case 24: return eights<24>(source, at, delta, clear, left);
        case 28: return eights<28>(source, at, delta, clear, left);
        case 32: return eights<32>(source, at, delta, clear, left);
        case 36: return eights<36>(source, at, delta, clear, left);
        case 40: return eights<40>(source, at, delta, clear, left);
        case 44: return eights<44>(source, at, delta, clear, left);
        case 48: return eights<48>(source, at, delta, clear, left);
        default: return 0;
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

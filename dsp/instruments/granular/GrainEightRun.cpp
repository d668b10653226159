#include "dsp/instruments/granular/GrainEightRun.h"

#include "dsp/core/kernels/ProcessorFeatures.h"
#include "dsp/instruments/granular/GrainScheduler.h"

#include <algorithm>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZORV_GRAIN_EIGHT 1
#else
#define ZORV_GRAIN_EIGHT 0
#endif

namespace Vantor::Q6Z::Granular {

#if ZORV_GRAIN_EIGHT

namespace {

// AVX2 alone: no fused products (they would round differently from the four-wide and the plain
// runs).
#define ZORV_GRAIN_AVX2 __attribute__((target("avx2")))
#define ZORV_GRAIN_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The eight lanes' state through a run.
struct GrainEight {
    __m256 position, phase, readStep, windowStep, leftGain, rightGain;
};

// The pairs (x[i], x[i + 1]) at the eight lane indices i: the first values in `first`, the
// second in `second`, lane k at lane k.
ZORV_GRAIN_AVX2_INLINE void gatherPairs(const float* x, __m256i index, __m256& first, __m256& second) noexcept {
    // Eight 8-byte loads (the processor's gather instructions are slower here), paired so that
    // the even and the odd floats of each 128-bit half land in lane order.
    const __m128i low = _mm256_castsi256_si128(index);
    const __m128i high = _mm256_extracti128_si256(index, 1);
    const auto pair = [x](int32_t i) noexcept {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + i)));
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

// a + (b - a) * t, lane by lane.
ZORV_GRAIN_AVX2_INLINE __m256 between(__m256 a, __m256 b, __m256 t) noexcept {
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), t));
}

// One sample of the eight lanes: each one's windowed values (value x window; in the flat part the
// value, a window of exactly 1 changing nothing), which the outputs take times the lane's gains;
// the lanes step on.
// The window entries a run reads when no lane's phase passes more than one entry boundary: lane
// k reads entries j[k] and j[k] + 1 until its phase reaches j[k] + 1, then j[k] + 1 and j[k] + 2.
struct WindowBracket {
    __m256i j;
    __m256 at, next, after; // entries j, j + 1 and j + 2 (the last clamped to the table)
};

// How a run reads the window: not at all (its flat part), the two entries gathered at each
// sample, or picked from the run's bracket.
enum class WindowRead { flat, gather, bracket };

// The eight lanes' window values at their phases, read as `Read` says (not flat).
template <WindowRead Read>
ZORV_GRAIN_AVX2_INLINE __m256 windowEight(const float* window, const WindowBracket& bracket, __m256 phase) noexcept {
    __m256i w0 = _mm256_cvttps_epi32(phase);
    w0 = _mm256_max_epi32(w0, _mm256_setzero_si256());
    w0 = _mm256_min_epi32(w0, _mm256_set1_epi32(kGrainWindowSize - 1));
    const __m256 wf = _mm256_sub_ps(phase, _mm256_cvtepi32_ps(w0));
    // Entry w0 and the one after it (the table's last entry repeats the first).
    __m256 wa, wb;
    if constexpr (Read == WindowRead::bracket) {
        const __m256 first = _mm256_castsi256_ps(_mm256_cmpeq_epi32(w0, bracket.j));
        wa = _mm256_blendv_ps(bracket.next, bracket.at, first);
        wb = _mm256_blendv_ps(bracket.after, bracket.next, first);
    } else {
        gatherPairs(window, w0, wa, wb);
    }
    return between(wa, wb, wf);
}

template <int Channels, WindowRead Read>
ZORV_GRAIN_AVX2_INLINE void grainEightStep(const float* data, const float* window, const WindowBracket& bracket,
                                           GrainEight& f, __m256& valueLeft, __m256& valueRight) noexcept {
    // Positions are whole frames below 2^31 here: the 32-bit truncation is the 64-bit one.
    const __m256i r0 = _mm256_cvttps_epi32(f.position);
    const __m256 rf = _mm256_sub_ps(f.position, _mm256_cvtepi32_ps(r0));
    __m256 l, r;
    if constexpr (Channels == 1) {
        __m256 a, b;
        gatherPairs(data, r0, a, b);
        l = between(a, b, rf);
        r = l;
    } else {
        // Frame r0's two sides, then frame r0 + 1's.
        const __m256i at = _mm256_add_epi32(r0, r0);
        __m256 leftA, rightA, leftB, rightB;
        gatherPairs(data, at, leftA, rightA);
        gatherPairs(data, _mm256_add_epi32(at, _mm256_set1_epi32(2)), leftB, rightB);
        l = between(leftA, leftB, rf);
        r = between(rightA, rightB, rf);
    }
    if constexpr (Read == WindowRead::flat) {
        valueLeft = l;
        valueRight = r;
    } else {
        const __m256 w = windowEight<Read>(window, bracket, f.phase);
        valueLeft = _mm256_mul_ps(l, w);
        valueRight = Channels == 1 ? valueLeft : _mm256_mul_ps(r, w);
    }
    f.position = _mm256_add_ps(f.position, f.readStep);
    f.phase = _mm256_add_ps(f.phase, f.windowStep);
}

// One sample of the eight lanes times each lane's gains: what each adds to the outputs.
template <int Channels, WindowRead Read>
ZORV_GRAIN_AVX2_INLINE void grainEightStepWithGains(const float* data, const float* window,
                                                    const WindowBracket& bracket, GrainEight& f, __m256& toLeft,
                                                    __m256& toRight) noexcept {
    __m256 valueLeft, valueRight;
    grainEightStep<Channels, Read>(data, window, bracket, f, valueLeft, valueRight);
    toLeft = _mm256_mul_ps(valueLeft, f.leftGain);
    toRight = _mm256_mul_ps(valueRight, f.rightGain);
}

// Rows v[0..7] (a sample each, a grain a lane) become columns: v[g] holds grain g's eight samples.
ZORV_GRAIN_AVX2_INLINE void transposeEight(__m256 (&v)[8]) noexcept {
    const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
    const __m256 t2 = _mm256_unpacklo_ps(v[2], v[3]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
    const __m256 t4 = _mm256_unpacklo_ps(v[4], v[5]), t5 = _mm256_unpackhi_ps(v[4], v[5]);
    const __m256 t6 = _mm256_unpacklo_ps(v[6], v[7]), t7 = _mm256_unpackhi_ps(v[6], v[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    v[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    v[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    v[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    v[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    v[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    v[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    v[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    v[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Eight samples into out[0..7]: grain g's eight values (columns[g]) times its gain, the first
// `used` grains added in their order.
ZORV_GRAIN_AVX2_INLINE void addEightSamples(float* out, int used, const __m256 (&columns)[8],
                                            const __m256* gains) noexcept {
    __m256 sum = _mm256_loadu_ps(out);
    for (int g = 0; g < used; ++g)
        sum = _mm256_add_ps(sum, _mm256_mul_ps(columns[g], gains[g]));
    _mm256_storeu_ps(out, sum);
}

// Four samples s0..s3 of the lanes into out[0..3]: turned so that each vector holds one grain's
// four samples, the first `used` grains (5 to 8) added in their order.
ZORV_GRAIN_AVX2_INLINE void addFourSamples(float* out, int used, __m256 s0, __m256 s1, __m256 s2,
                                           __m256 s3) noexcept {
    __m128 a0 = _mm256_castps256_ps128(s0), a1 = _mm256_castps256_ps128(s1);
    __m128 a2 = _mm256_castps256_ps128(s2), a3 = _mm256_castps256_ps128(s3);
    __m128 b0 = _mm256_extractf128_ps(s0, 1), b1 = _mm256_extractf128_ps(s1, 1);
    __m128 b2 = _mm256_extractf128_ps(s2, 1), b3 = _mm256_extractf128_ps(s3, 1);
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    __m128 sum = _mm_loadu_ps(out);
    sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(sum, a0), a1), a2), a3);
    sum = _mm_add_ps(sum, b0);
    if (used > 5)
        sum = _mm_add_ps(sum, b1);
    if (used > 6)
        sum = _mm_add_ps(sum, b2);
    if (used > 7)
        sum = _mm_add_ps(sum, b3);
    _mm_storeu_ps(out, sum);
}

// One sample's first `used` lanes into *out, the grains in their order.
ZORV_GRAIN_AVX2_INLINE void addOneSample(float* out, int used, __m256 s) noexcept {
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, s);
    float sum = *out;
    for (int k = 0; k < used; ++k)
        sum += lanes[k];
    *out = sum;
}

// Whether every lane's phase stays below its j + 2 (j its entry now) for `count` samples: the
// bracket then holds every entry the run reads. The end is estimated with each step widened by
// two ulps of the window's end (more than a float addition there can add) and a margin for the
// estimate's own rounding; a lane that fails sends the run to the gathered reads.
ZORV_GRAIN_AVX2_INLINE bool bracketHolds(__m256 phase, __m256 step, int count) noexcept {
    const __m256 slack = _mm256_set1_ps(2.0f * kGrainWindowSize / 8388608.0f);
    const __m256 frames = _mm256_set1_ps(static_cast<float>(count));
    const __m256 end = _mm256_add_ps(_mm256_add_ps(phase, _mm256_mul_ps(frames, _mm256_add_ps(step, slack))),
                                     _mm256_set1_ps(1.0f / 64.0f));
    const __m256 limit = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_cvttps_epi32(phase)), _mm256_set1_ps(2.0f));
    const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(end, limit, _CMP_LT_OQ),
                                        _mm256_cmp_ps(phase, _mm256_set1_ps(0.0f), _CMP_GE_OQ));
    return _mm256_movemask_ps(inside) == 0xFF;
}

// Eight samples of one mono grain in the flat part, a sample a lane, from its eight positions:
// where they read inside 17 frames from the first one's (a forward grain at up to about two
// frames a sample) and those lie inside the data, each sample's two frames are picked from four
// rows loaded once; otherwise the pairs are read one by one. The same values either way.
ZORV_GRAIN_AVX2_INLINE __m256 flatMonoEight(const float* data, int64_t frames, __m256 positions) noexcept {
    const __m256i whole = _mm256_cvttps_epi32(positions);
    const __m256 fraction = _mm256_sub_ps(positions, _mm256_cvtepi32_ps(whole));
    const int32_t base = _mm_cvtsi128_si32(_mm256_castsi256_si128(whole));
    const __m256i offset = _mm256_sub_epi32(whole, _mm256_set1_epi32(base));
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), offset),
                                            _mm256_cmpgt_epi32(offset, _mm256_set1_epi32(15)));
    __m256 a, b;
    if (_mm256_testz_si256(outside, outside) && base >= 0 && static_cast<int64_t>(base) + 17 <= frames) {
        const float* row = data + base;
        const __m256 high = _mm256_castsi256_ps(_mm256_cmpgt_epi32(offset, _mm256_set1_epi32(7)));
        a = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(row), offset),
                             _mm256_permutevar8x32_ps(_mm256_loadu_ps(row + 8), offset), high);
        b = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(row + 1), offset),
                             _mm256_permutevar8x32_ps(_mm256_loadu_ps(row + 9), offset), high);
    } else {
        gatherPairs(data, whole, a, b);
    }
    return between(a, b, fraction);
}

// How a flat mono run reads each grain's eight positions: checked (flatMonoEight), or, where the
// grain's positions surely step forward by at most one frame (narrow) or two (wide) a sample and
// stay at least 17 frames inside the data for the whole run, straight from one row (narrow: the
// eight frames from the first one's and the eight after them) or from two without the checks.
// A run whose grains read differently (mixed) picks each grain's way at each step.
enum class FlatRows { checked, wide, narrow, mixed };

// The lanes a flat mono run of `count` samples may read without checks (bit k: lane k): those
// that step forward by at most two frames a sample and stay 17 frames inside the data (wide),
// and of them those that step by at most one (narrow). Eight steps of a position add at most
// 7 x readStep + 3.5 ulps of the data's length to it (each float addition rounds by half an ulp
// at most): the steps are widened by four times that, and the end of the run (estimated in
// floats) is kept a frame and 16 such ulps further inside, more than its own rounding and the
// rounding of the length.
struct FlatLanes {
    int wide, narrow;
};

ZORV_GRAIN_AVX2_INLINE FlatLanes flatLanesOf(const GrainEight& f, int64_t frames, int count) noexcept {
    const float length = static_cast<float>(frames);
    const __m256 ulps = _mm256_set1_ps(length / 4194304.0f);
    const __m256 step = _mm256_add_ps(f.readStep, ulps);
    const __m256 end = _mm256_add_ps(f.position, _mm256_mul_ps(_mm256_set1_ps(static_cast<float>(count)), step));
    const __m256 limit = _mm256_set1_ps(length - 18.0f - length / 262144.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 wide = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(f.position, zero, _CMP_GE_OQ), _mm256_cmp_ps(f.readStep, zero, _CMP_GE_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(step, _mm256_set1_ps(2.0f), _CMP_LE_OQ), _mm256_cmp_ps(end, limit, _CMP_LE_OQ)));
    const __m256 narrow = _mm256_and_ps(wide, _mm256_cmp_ps(step, _mm256_set1_ps(1.0f), _CMP_LE_OQ));
    return {_mm256_movemask_ps(wide), _mm256_movemask_ps(narrow)};
}

// Eight samples of one mono grain, a sample a lane, from its eight positions, where flatRowsOf
// allows reading them from rows without checks: the same values as flatMonoEight.
template <FlatRows Rows>
ZORV_GRAIN_AVX2_INLINE __m256 flatMonoEightRows(const float* data, __m256 positions) noexcept {
    const __m256i whole = _mm256_cvttps_epi32(positions);
    const __m256 fraction = _mm256_sub_ps(positions, _mm256_cvtepi32_ps(whole));
    const int32_t base = _mm_cvtsi128_si32(_mm256_castsi256_si128(whole));
    // The first lane's frame in every lane by a permute (no round trip through a register).
    const __m256i offset = _mm256_sub_epi32(whole, _mm256_permutevar8x32_epi32(whole, _mm256_setzero_si256()));
    const float* row = data + base;
    __m256 a, b;
    if constexpr (Rows == FlatRows::narrow) {
        a = _mm256_permutevar8x32_ps(_mm256_loadu_ps(row), offset);
        b = _mm256_permutevar8x32_ps(_mm256_loadu_ps(row + 1), offset);
    } else {
        const __m256 high = _mm256_castsi256_ps(_mm256_cmpgt_epi32(offset, _mm256_set1_epi32(7)));
        a = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(row), offset),
                             _mm256_permutevar8x32_ps(_mm256_loadu_ps(row + 8), offset), high);
        b = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(row + 1), offset),
                             _mm256_permutevar8x32_ps(_mm256_loadu_ps(row + 9), offset), high);
    }
    return between(a, b, fraction);
}

// A mono run's whole steps of eight samples: a grain a vector, the eight lanes' positions (and,
// outside the flat part, their window values) through eight samples (the same sums, a sample
// after another) turned so that each vector holds one grain's eight; the grain's eight values
// (times its window values, the product a grain alone takes) then go straight to the outputs,
// grain after grain. `Eight`: all eight lanes are used (the grains' loop unrolled). Answers the
// samples done.
template <FlatRows Rows, WindowRead Read, bool Eight>
ZORV_GRAIN_AVX2_INLINE int monoSteps(const float* data, int64_t frames, const FlatLanes& lanes, const float* window,
                                     const WindowBracket& bracket, GrainEight& f, int used,
                                     const __m256 (&leftGains)[8], const __m256 (&rightGains)[8], float* left,
                                     float* right, int count) noexcept {
    constexpr bool flat = Read == WindowRead::flat;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256 positions[8];
        __m256 windows[flat ? 1 : 8];
#pragma GCC unroll 8
        for (int s = 0; s < 8; ++s) {
            positions[s] = f.position;
            f.position = _mm256_add_ps(f.position, f.readStep);
            if constexpr (!flat)
                windows[s] = windowEight<Read>(window, bracket, f.phase);
            f.phase = _mm256_add_ps(f.phase, f.windowStep);
        }
        transposeEight(positions);
        if constexpr (!flat)
            transposeEight(windows);
        __m256 sumLeft = _mm256_loadu_ps(left + i);
        __m256 sumRight = _mm256_loadu_ps(right + i);
#pragma GCC unroll 8
        for (int g = 0; g < (Eight ? 8 : used); ++g) {
            __m256 v;
            if constexpr (Rows == FlatRows::checked) {
                v = flatMonoEight(data, frames, positions[g]);
            } else if constexpr (Rows == FlatRows::mixed) {
                if ((lanes.narrow >> g) & 1)
                    v = flatMonoEightRows<FlatRows::narrow>(data, positions[g]);
                else if ((lanes.wide >> g) & 1)
                    v = flatMonoEightRows<FlatRows::wide>(data, positions[g]);
                else
                    v = flatMonoEight(data, frames, positions[g]);
            } else {
                v = flatMonoEightRows<Rows>(data, positions[g]);
            }
            if constexpr (!flat)
                v = _mm256_mul_ps(v, windows[g]);
            sumLeft = _mm256_add_ps(sumLeft, _mm256_mul_ps(v, leftGains[g]));
            sumRight = _mm256_add_ps(sumRight, _mm256_mul_ps(v, rightGains[g]));
        }
        _mm256_storeu_ps(left + i, sumLeft);
        _mm256_storeu_ps(right + i, sumRight);
    }
    return i;
}

// The eight lanes of grains eight[0..used - 1] (lanes past `used` repeat the first grain: read,
// never added, never stored back): each grain's first eight fields loaded as a row and the rows
// turned into the lanes' fields; the read step the same product as a grain played alone takes.
static_assert(offsetof(Grain, windowPhase) == 0 && offsetof(Grain, windowStep) == 4 &&
                  offsetof(Grain, readPosition) == 8 && offsetof(Grain, increment) == 12 &&
                  offsetof(Grain, leftGain) == 16 && offsetof(Grain, rightGain) == 20 && sizeof(Grain) >= 32,
              "the eight lanes load a grain's first eight fields as one row");

ZORV_GRAIN_AVX2_INLINE GrainEight loadEight(Grain* eight, int used, float rateFactor) noexcept {
    __m256 rows[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k)
        rows[k] = _mm256_loadu_ps(reinterpret_cast<const float*>(&eight[k < used ? k : 0]));
    transposeEight(rows);
    return {rows[2], rows[0], _mm256_mul_ps(_mm256_set1_ps(rateFactor), rows[3]), rows[1], rows[4], rows[5]};
}

template <int Channels, WindowRead Read>
ZORV_GRAIN_AVX2 void grainEightRunOf(const float* data, int64_t frames, const float* window, Grain* eight,
                                     int used, const GrainEight& start, float* left, float* right, int count) noexcept {
    GrainEight f = start;
    if constexpr (Read == WindowRead::gather) {
        // Slow windows (a long grain moves about one entry in a chunk) read three entries a
        // lane for the whole run.
        if (bracketHolds(f.phase, f.windowStep, count)) {
            grainEightRunOf<Channels, WindowRead::bracket>(data, frames, window, eight, used, f, left, right, count);
            return;
        }
    }
    WindowBracket bracket{};
    if constexpr (Read == WindowRead::bracket) {
        alignas(32) float phases[8];
        _mm256_store_ps(phases, f.phase);
        alignas(32) int32_t j[8];
        alignas(32) float at[3][8];
        for (int k = 0; k < 8; ++k) {
            j[k] = static_cast<int32_t>(phases[k]);
            at[0][k] = window[j[k]];
            at[1][k] = window[j[k] + 1];
            at[2][k] = window[std::min(j[k] + 2, kGrainWindowSize)];
        }
        bracket = {_mm256_load_si256(reinterpret_cast<const __m256i*>(j)), _mm256_load_ps(at[0]),
                   _mm256_load_ps(at[1]), _mm256_load_ps(at[2])};
    }
    // Each lane's gains, the same in every lane, for the columns.
    alignas(32) float gains[2][8];
    _mm256_store_ps(gains[0], f.leftGain);
    _mm256_store_ps(gains[1], f.rightGain);
    __m256 leftGains[8], rightGains[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        leftGains[k] = _mm256_set1_ps(gains[0][k]);
        rightGains[k] = _mm256_set1_ps(gains[1][k]);
    }
    int i = 0;
    if constexpr (Channels == 1) {
        const FlatLanes flatLanes = flatLanesOf(f, frames, count);
        const int all = (1 << used) - 1;
        const FlatRows rows = (flatLanes.narrow & all) == all ? FlatRows::narrow
                              : (flatLanes.wide & all) == all ? FlatRows::wide
                              : (flatLanes.wide & all) == 0   ? FlatRows::checked
                                                              : FlatRows::mixed;
        switch (rows) {
        case FlatRows::narrow:
            i = used == 8 ? monoSteps<FlatRows::narrow, Read, true>(data, frames, flatLanes, window, bracket, f, used,
                                                              leftGains, rightGains, left, right, count)
                          : monoSteps<FlatRows::narrow, Read, false>(data, frames, flatLanes, window, bracket, f, used,
                                                               leftGains, rightGains, left, right, count);
            break;
        case FlatRows::wide:
            i = used == 8 ? monoSteps<FlatRows::wide, Read, true>(data, frames, flatLanes, window, bracket, f, used,
                                                              leftGains, rightGains, left, right, count)
                          : monoSteps<FlatRows::wide, Read, false>(data, frames, flatLanes, window, bracket, f, used,
                                                               leftGains, rightGains, left, right, count);
            break;
        case FlatRows::mixed:
            i = monoSteps<FlatRows::mixed, Read, false>(data, frames, flatLanes, window, bracket, f, used, leftGains,
                                                 rightGains, left, right, count);
            break;
        case FlatRows::checked:
            i = monoSteps<FlatRows::checked, Read, false>(data, frames, flatLanes, window, bracket, f, used, leftGains,
                                                   rightGains, left, right, count);
            break;
        }
    }
    for (; i + 8 <= count; i += 8) {
        __m256 valuesLeft[8], valuesRight[8];
        for (int s = 0; s < 8; ++s)
            grainEightStep<Channels, Read>(data, window, bracket, f, valuesLeft[s], valuesRight[s]);
        transposeEight(valuesLeft);
        addEightSamples(left + i, used, valuesLeft, leftGains);
        if constexpr (Channels > 1) {
            transposeEight(valuesRight);
            addEightSamples(right + i, used, valuesRight, rightGains);
        } else {
            addEightSamples(right + i, used, valuesLeft, rightGains);
        }
    }
    for (; i + 4 <= count; i += 4) {
        __m256 l0, l1, l2, l3, r0, r1, r2, r3;
        grainEightStepWithGains<Channels, Read>(data, window, bracket, f, l0, r0);
        grainEightStepWithGains<Channels, Read>(data, window, bracket, f, l1, r1);
        grainEightStepWithGains<Channels, Read>(data, window, bracket, f, l2, r2);
        grainEightStepWithGains<Channels, Read>(data, window, bracket, f, l3, r3);
        addFourSamples(left + i, used, l0, l1, l2, l3);
        addFourSamples(right + i, used, r0, r1, r2, r3);
    }
    for (; i < count; ++i) {
        __m256 toLeft, toRight;
        grainEightStepWithGains<Channels, Read>(data, window, bracket, f, toLeft, toRight);
        addOneSample(left + i, used, toLeft);
        addOneSample(right + i, used, toRight);
    }
    alignas(32) float lanes[2][8];
    _mm256_store_ps(lanes[0], f.position);
    _mm256_store_ps(lanes[1], f.phase);
    for (int k = 0; k < used; ++k) {
        Grain& g = eight[k];
        g.readPosition = lanes[0][k];
        g.windowPhase = lanes[1][k];
        g.length -= count;
        g.sureRun -= count;
        g.sureFlat -= count;
    }
}

// The run's lanes loaded and its way of reading chosen (AVX2).
ZORV_GRAIN_AVX2 void grainEightRunAvx2(const float* data, int64_t frames, int channels, bool flat, const float* window,
                                       Grain* eight, int used, float rateFactor, float* left, float* right,
                                       int count) noexcept {
    const GrainEight f = loadEight(eight, used, rateFactor);
    constexpr WindowRead flatRead = WindowRead::flat;
    constexpr WindowRead read = WindowRead::gather;
    if (channels > 1) {
        if (flat)
            grainEightRunOf<2, flatRead>(data, frames, window, eight, used, f, left, right, count);
        else
            grainEightRunOf<2, read>(data, frames, window, eight, used, f, left, right, count);
    } else if (flat) {
        grainEightRunOf<1, flatRead>(data, frames, window, eight, used, f, left, right, count);
    } else {
        grainEightRunOf<1, read>(data, frames, window, eight, used, f, left, right, count);
    }
}

bool detectGrainEightRun() noexcept {
    return Halvern::Dsp::hasAvx2();
}

// Decided while the program starts (before any audio thread runs), then only read.
const bool kGrainEightRun = detectGrainEightRun();

} // namespace

bool grainEightRunAvailable() noexcept {
    return kGrainEightRun;
}

void grainEightRun(const float* data, int64_t frames, int channels, bool flat, const float* window,
                   Grain* eight, int used, float rateFactor, float* left, float* right, int count) noexcept {
    if (!kGrainEightRun || used < 5 || used > 8)
        return;
    grainEightRunAvx2(data, frames, channels, flat, window, eight, used, rateFactor, left, right, count);
}

#else

bool grainEightRunAvailable() noexcept {
    return false;
}

void grainEightRun(const float*, int64_t, int, bool, const float*, Grain*, int, float, float*, float*,
                   int) noexcept {}

#endif

#undef ZORV_GRAIN_AVX2
#undef ZORV_GRAIN_AVX2_INLINE
#undef ZORV_GRAIN_EIGHT

} // namespace Vantor::Q6Z::Granular

// The AVX form of the polyphase runs (PolyphaseRun.h): eight lanes where PolyphaseDot.h's forms
// take two sets of four, each lane the same products and sums in the same order (AVX alone, no
// fused multiply-add), so the values are those of the SSE2 form to the bit.
#include <cstring>

#include "dsp/core/kernels/PolyphaseRun.h"
#include "dsp/core/kernels/WideFloatLanes.h"

namespace Halvern::Dsp::BandLimited {

namespace {

ZORV_WIDE_LANES_TARGET [[gnu::always_inline]] inline WideFloatLanes loadWide(const float* from) noexcept {
    WideFloatLanes v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

ZORV_WIDE_LANES_TARGET [[gnu::always_inline]] inline FloatLanes lowHalf(WideFloatLanes v) noexcept {
    return __builtin_shufflevector(v, v, 0, 1, 2, 3);
}

ZORV_WIDE_LANES_TARGET [[gnu::always_inline]] inline FloatLanes highHalf(WideFloatLanes v) noexcept {
    return __builtin_shufflevector(v, v, 4, 5, 6, 7);
}

// dotMono's sums: lanes 0-3 of each row's sum are its first partial sum, lanes 4-7 its second.
ZORV_WIDE_LANES_TARGET [[gnu::always_inline]] inline float wideDotMono(const float* a, const float* b, const float* x, int32_t length,
                                                float w) noexcept {
    WideFloatLanes sa = {}, sb = {};
    for (int32_t i = 0; i < length; i += 8) {
        const WideFloatLanes xi = loadWide(x + i);
        sa += loadWide(a + i) * xi;
        sb += loadWide(b + i) * xi;
    }
    const FloatLanes wl = {w, w, w, w};
    const FloatLanes ta = lowHalf(sa) + highHalf(sa);
    const FloatLanes s = ta + (lowHalf(sb) + highHalf(sb) - ta) * wl;
    return (s[0] + s[2]) + (s[1] + s[3]);
}

// dotStereo's sums: the low sums hold its partial sums 0 and 1, the high sums 2 and 3.
ZORV_WIDE_LANES_TARGET [[gnu::always_inline]] inline void wideDotStereo(const float* a, const float* b, const float* x, int32_t length,
                                                 float w, float& left, float& right) noexcept {
    WideFloatLanes saLow = {}, saHigh = {}, sbLow = {}, sbHigh = {};
    for (int32_t i = 0; i < length; i += 8) {
        const FloatLanes a0 = loadLanes(a + i), a1 = loadLanes(a + i + 4);
        const FloatLanes b0 = loadLanes(b + i), b1 = loadLanes(b + i + 4);
        const WideFloatLanes xLow = loadWide(x + 2 * i), xHigh = loadWide(x + 2 * i + 8);
        saLow += __builtin_shufflevector(a0, a0, 0, 0, 1, 1, 2, 2, 3, 3) * xLow;
        saHigh += __builtin_shufflevector(a1, a1, 0, 0, 1, 1, 2, 2, 3, 3) * xHigh;
        sbLow += __builtin_shufflevector(b0, b0, 0, 0, 1, 1, 2, 2, 3, 3) * xLow;
        sbHigh += __builtin_shufflevector(b1, b1, 0, 0, 1, 1, 2, 2, 3, 3) * xHigh;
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
// dotMono's.
ZORV_WIDE_LANES_TARGET [[gnu::always_inline]] inline void wideDotMonoTwo(const RunTap& t, const RunTap& u,
                                                                         int32_t length, float& first,
                                                                         float& second) noexcept {
    WideFloatLanes sa = {}, sb = {}, ua = {}, ub = {};
    for (int32_t i = 0; i < length; i += 8) {
        const WideFloatLanes xt = loadWide(t.x + i);
        const WideFloatLanes xu = loadWide(u.x + i);
        sa += loadWide(t.a + i) * xt;
        sb += loadWide(t.b + i) * xt;
        ua += loadWide(u.a + i) * xu;
        ub += loadWide(u.b + i) * xu;
    }
    const WideFloatLanes ta = __builtin_shufflevector(sa, ua, 0, 1, 2, 3, 8, 9, 10, 11) +
                              __builtin_shufflevector(sa, ua, 4, 5, 6, 7, 12, 13, 14, 15);
    const WideFloatLanes tb = __builtin_shufflevector(sb, ub, 0, 1, 2, 3, 8, 9, 10, 11) +
                              __builtin_shufflevector(sb, ub, 4, 5, 6, 7, 12, 13, 14, 15);
    const WideFloatLanes w = {t.w, t.w, t.w, t.w, u.w, u.w, u.w, u.w};
    const WideFloatLanes s = ta + (tb - ta) * w;
    const WideFloatLanes h = s + __builtin_shufflevector(s, s, 2, 3, 0, 1, 6, 7, 4, 5); // (0 + 2), (1 + 3)
    first = h[0] + h[1];
    second = h[4] + h[5];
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

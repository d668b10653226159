#pragma once
// Halvern::Dsp::libraryTanh: the hyperbolic tangent of a float, bit for bit the single-precision
// std::tanh of the C library the engine runs on (Debian 12's), written out inline: the library
// takes two calls per value (tanhf and the expm1f inside it), each with the checks of its whole
// range, where a filter's saturator asks for two values a sample and needs few of the branches.
//
// The library's tanh of a float x, a = |x|:
//   a >= 22: 1;  x = 0: x;  a < 2^-55: x (1 + x);
//   a >= 1:  1 - 2 / (expm1(2a) + 2);  else: -t / (t + 2) with t = expm1(-2a);
//   the sign of x put back; infinities give +-1, a NaN gives a NaN.
// Its expm1 of y reduces y to r = y - k ln2 (ln2 in a high and a low part, k = 0 for
// |y| <= ln2 / 2, +-1 below 1.5 ln2, else y / ln2 + +-0.5 truncated), with c the rounding of the
// reduction, and evaluates a rational approximation on r, put together by k:
//   k = 0: r - (r e - r^2/2);  k = -1: (r - e') / 2 - 1/2;
//   2 <= k < 23: (1 - 2^-k) - (e' - r) scaled by 2^k;  23 <= k <= 56: ((r - (e' + 2^-k)) + 1) 2^k;
//   k <= -2 or k > 56: (1 - (e' - r)) 2^k - 1;  |y| < 2^-25: y.
// Only what tanh asks of it is kept: y in (-2, 0) and [2, 44) (no overflow, k from -3 to 63).
//
// Compared with std::tanh over all 2^32 floats when written (equal bits everywhere, NaN for NaN);
// the tests sweep every 4093rd bit pattern and every float near the edges of the branches.
//
// Threading: a pure function.

#include <cstdint>
#include <cstring>

namespace Halvern::Dsp {

namespace LibraryTanhDetail {

[[gnu::always_inline]] inline uint32_t bitsOf(float v) noexcept {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
[[gnu::always_inline]] inline float floatOf(uint32_t b) noexcept {
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// expm1's steps that are plain arithmetic, as templates over the value type: a float here, four
// lanes in libraryTanhLanes (LibraryTanhLanes.h), the same operations in the same order.

// The reduction r = y - t ln2 (ln2 in a high and a low part) and c, its rounding.
template <typename V>
[[gnu::always_inline]] inline void expm1Reduce(V y, V t, V& r, V& c) noexcept {
    constexpr float kLn2Hi = 6.9313812256e-01f; // 0x3f317180
    constexpr float kLn2Lo = 9.0580006145e-06f; // 0x3717f7d1
    const V hi = y - t * kLn2Hi;
    const V lo = t * kLn2Lo;
    r = hi - lo;
    c = (hi - r) - lo;
}

// The rational approximation on r: its correction e, with hxs = r^2 / 2.
template <typename V>
[[gnu::always_inline]] inline V expm1Correction(V r, V& hxs) noexcept {
    const V hfx = 0.5f * r;
    hxs = r * hfx;
    const V r1 =
        1.0f + hxs * (-3.3333335072e-02f +
                      hxs * (1.5873016091e-03f +
                             hxs * (-7.9365076090e-05f + hxs * (4.0082177293e-06f + hxs * -2.0109921195e-07f))));
    const V u = 3.0f - r1 * hfx;
    return hxs * ((r1 - u) / (6.0f - r * u));
}

// The result for k = 0.
template <typename V>
[[gnu::always_inline]] inline V expm1AtZero(V r, V e, V hxs) noexcept {
    return r - (r * e - hxs);
}

// e' for every other k: the correction with the reduction's rounding carried in.
template <typename V>
[[gnu::always_inline]] inline V expm1Carried(V r, V e, V c, V hxs) noexcept {
    V carried = (r * (e - c) - c);
    carried -= hxs;
    return carried;
}

// The result for k = -1.
template <typename V>
[[gnu::always_inline]] inline V expm1AtMinusOne(V r, V carried) noexcept {
    return 0.5f * (r - carried) - 0.5f;
}

// expm1 of y in (-2, 0) or [2, 44), as the library computes it.
[[gnu::always_inline]] inline float expm1(float y) noexcept {
    constexpr float kLn2Hi = 6.9313812256e-01f;  // 0x3f317180
    constexpr float kLn2Lo = 9.0580006145e-06f;  // 0x3717f7d1
    constexpr float kInvLn2 = 1.4426950216e+00f; // 0x3fb8aa3b
    const uint32_t hx = bitsOf(y) & 0x7fffffffu;
    const bool negative = (bitsOf(y) >> 31) != 0;
    int32_t k = 0;
    float r = y;
    float c = 0.0f;
    if (hx > 0x3eb17218u) { // above ln2 / 2
        if (hx < 0x3F851592u) { // below 1.5 ln2
            const float hi = negative ? y + kLn2Hi : y - kLn2Hi;
            const float lo = negative ? -kLn2Lo : kLn2Lo;
            k = negative ? -1 : 1;
            r = hi - lo;
            c = (hi - r) - lo;
        } else {
            k = static_cast<int32_t>(kInvLn2 * y + (negative ? -0.5f : 0.5f));
            expm1Reduce(y, static_cast<float>(k), r, c);
        }
    } else if (hx < 0x33000000u) { // below 2^-25
        return y;
    }
    float hxs = 0.0f;
    const float e = expm1Correction(r, hxs);
    if (k == 0)
        return expm1AtZero(r, e, hxs);
    const float carried = expm1Carried(r, e, c, hxs);
    if (k == -1)
        return expm1AtMinusOne(r, carried);
    const uint32_t exponent = static_cast<uint32_t>(k) << 23;
    if (k <= -2 || k > 56)
        return floatOf(bitsOf(1.0f - (carried - r)) + exponent) - 1.0f;
    if (k < 23)
        return floatOf(bitsOf(floatOf(0x3f800000u - (0x1000000u >> k)) - (carried - r)) + exponent);
    return floatOf(bitsOf((r - (carried + floatOf(static_cast<uint32_t>(0x7f - k) << 23))) + 1.0f) + exponent);
}

} // namespace LibraryTanhDetail

[[gnu::always_inline]] inline float libraryTanh(float x) noexcept {
    using namespace LibraryTanhDetail;
    const uint32_t jx = bitsOf(x);
    const uint32_t ix = jx & 0x7fffffffu;
    if (ix >= 0x7f800000u)
        return ix > 0x7f800000u ? x + x : ((jx >> 31) != 0 ? -1.0f : 1.0f);
    float z = 1.0f;
    if (ix < 0x41b00000u) {   // below 22
        if (ix < 0x24000000u) // below 2^-55, zeros included
            return x * (1.0f + x);
        const float a = floatOf(ix);
        if (ix >= 0x3f800000u) {
            const float t = expm1(2.0f * a);
            z = 1.0f - 2.0f / (t + 2.0f);
        } else {
            const float t = expm1(-2.0f * a);
            z = -t / (t + 2.0f);
        }
    }
    return (jx >> 31) != 0 ? -z : z;
}

} // namespace Halvern::Dsp

#pragma once
// Halvern::Dsp::libraryTanhLanes: libraryTanh (LibraryTanh.h) of each of four lanes, bit for bit
// the scalar function lane by lane. Every lane runs the same operations as the scalar function
// on its value; where the scalar function branches, the lanes compute every branch and each
// keeps its own (the branches' results are exact selections, never blends), so a lane's bits
// never depend on its neighbours. Four independent recursions (four notes' filters) pay the
// latency of one tanh where one at a time paid four.
//
// expm1's plain arithmetic (the reduction, the rational approximation, the results for k = 0
// and k = -1 and the carried correction) is the scalar function's own templates
// (LibraryTanhDetail in LibraryTanh.h), run on four lanes.
//
// What differs from the scalar text only in form (the same values):
// - expm1's reduction for k = 0 and k = +-1 is the general one with t = k (t ln2 exact for
//   t = 0, +-1; y - 0 is y and (y - y) - 0 is 0), so one reduction serves all lanes;
// - 1 - 2^-k, written there as the bits 0x3f800000 - (0x1000000 >> k), is 1 minus the float
//   2^-k (exact for 1 <= k <= 23), with no per-lane shift;
// - the two tanh formulas share one division: 1 - 2 / (t + 2) and -t / (t + 2) divide 2 or -t;
// - lanes outside the computed range (zeros and tiny values, |x| >= 22, infinities, NaNs) run the
//   arithmetic on 1 and take their own result at the end, so no lane converts an out-of-range
//   float to an integer.
//
// Compared with libraryTanh over all 2^32 floats when written (each in some lane beside values of
// other branches: equal bits everywhere); the tests sweep a part of the range and the edges.
//
// Threading: a pure function.

#include <cstdint>
#include <cstring>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/LaneMask.h"
#include "dsp/core/kernels/LibraryTanh.h"

namespace Halvern::Dsp {

namespace LibraryTanhLanesDetail {

typedef uint32_t UintLanes __attribute__((vector_size(16)));

[[gnu::always_inline]] inline UintLanes bitsOf(FloatLanes v) noexcept {
    UintLanes b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
[[gnu::always_inline]] inline FloatLanes floatOf(UintLanes b) noexcept {
    FloatLanes v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}
// Per lane: `mask` (all bits or none, as a comparison gives) ? a : b.
[[gnu::always_inline]] inline FloatLanes pick(IntLanes mask, FloatLanes a, FloatLanes b) noexcept {
    const UintLanes m = reinterpret_cast<UintLanes>(mask);
    return floatOf((bitsOf(a) & m) | (bitsOf(b) & ~m));
}
[[gnu::always_inline]] inline IntLanes pickInt(IntLanes mask, IntLanes a, IntLanes b) noexcept {
    return (a & mask) | (b & ~mask);
}

// expm1 of each lane, every lane in (-2, 0) or [2, 44), as libraryTanh's expm1 computes it.
[[gnu::always_inline]] inline FloatLanes expm1(FloatLanes y) noexcept {
    const FloatLanes kInvLn2 = FloatLanes{} + 1.4426950216e+00f; // 0x3fb8aa3b
    // |y|'s bits, compared as signed integers (the same order: the sign bit is clear).
    const IntLanes hx = reinterpret_cast<IntLanes>(bitsOf(y) & 0x7fffffffu);
    const IntLanes negative = y < 0.0f;
    const IntLanes reduced = hx > 0x3eb17218;  // above ln2 / 2
    const IntLanes nearLn2 = hx < 0x3F851592;  // below 1.5 ln2
    const IntLanes tiny = hx < 0x33000000;     // below 2^-25
    const FloatLanes half = pick(negative, FloatLanes{} - 0.5f, FloatLanes{} + 0.5f);
    const IntLanes general = __builtin_convertvector(kInvLn2 * y + half, IntLanes);
    const IntLanes one = pickInt(negative, IntLanes{} - 1, IntLanes{} + 1);
    const IntLanes k = reduced & pickInt(nearLn2, one, general);
    FloatLanes r, c;
    LibraryTanhDetail::expm1Reduce(y, __builtin_convertvector(k, FloatLanes), r, c);

    FloatLanes hxs;
    const FloatLanes e = LibraryTanhDetail::expm1Correction(r, hxs);
    const FloatLanes atZero = LibraryTanhDetail::expm1AtZero(r, e, hxs);
    const FloatLanes e2 = LibraryTanhDetail::expm1Carried(r, e, c, hxs);
    const FloatLanes atMinusOne = LibraryTanhDetail::expm1AtMinusOne(r, e2);
    const UintLanes exponent = reinterpret_cast<UintLanes>(k) << 23;
    const FloatLanes wide = floatOf(bitsOf(1.0f - (e2 - r)) + exponent) - 1.0f;
    // 2^-k for the k in [1, 23) that use it (other lanes: any normal power, not used).
    const IntLanes kSmall = k < 23;
    const IntLanes kLow = pickInt(kSmall, k, IntLanes{} + 1);
    const FloatLanes powLow = floatOf(reinterpret_cast<UintLanes>((IntLanes{} + 0x7f) - kLow) << 23);
    const FloatLanes low = floatOf(bitsOf((1.0f - powLow) - (e2 - r)) + exponent);
    const IntLanes kMid = pickInt(kSmall, IntLanes{} + 23, k);
    const FloatLanes powMid = floatOf(reinterpret_cast<UintLanes>((IntLanes{} + 0x7f) - kMid) << 23);
    const FloatLanes mid = floatOf(bitsOf((r - (e2 + powMid)) + 1.0f) + exponent);

    FloatLanes out = pick((k <= -2) | (k > 56), wide, pick(kSmall, low, mid));
    out = pick(k == -1, atMinusOne, out);
    out = pick(k == 0, atZero, out);
    return pick(tiny, y, out);
}

} // namespace LibraryTanhLanesDetail

[[gnu::always_inline]] inline FloatLanes libraryTanhLanes(FloatLanes x) noexcept {
    using namespace LibraryTanhLanesDetail;
    const UintLanes jx = bitsOf(x);
    // |x|'s bits, compared as signed integers (the same order: the sign bit is clear).
    const UintLanes ix = jx & 0x7fffffffu;
    const IntLanes signedIx = reinterpret_cast<IntLanes>(ix);
    const IntLanes sign = reinterpret_cast<IntLanes>(jx) < 0;
    const IntLanes nan = signedIx > 0x7f800000;
    const IntLanes saturated = signedIx >= 0x41b00000; // 22 and above, infinities
    const IntLanes tiny = signedIx < 0x24000000;       // below 2^-55, zeros
    const IntLanes computed = ~(saturated | tiny);
    // |x| in [2^-55, 22) as it is; 1 in the other lanes (their results are picked below).
    const FloatLanes a = pick(computed, floatOf(ix), FloatLanes{} + 1.0f);
    const IntLanes atLeastOne = a >= 1.0f;
    const FloatLanes t = expm1(pick(atLeastOne, 2.0f * a, -2.0f * a));
    const FloatLanes q = pick(atLeastOne, FloatLanes{} + 2.0f, -t) / (t + 2.0f);
    FloatLanes z = pick(atLeastOne, 1.0f - q, q);
    z = pick(saturated, FloatLanes{} + 1.0f, z);
    FloatLanes out = pick(sign, -z, z);
    out = pick(tiny, x * (1.0f + x), out);
    return pick(nan, x + x, out);
}

} // namespace Halvern::Dsp

#pragma once
// Halvern::Dsp::VSimd<T, N>: N lanes of T computed in lock-step, with operators, over the
// compiler's vector types (two or four floats, one SSE register on x86-64; the four-float one is
// FloatLanes). Kernels written over a lane type use it for several channels at once and plain T
// for one: the free functions below (broadcast, abs, select on less-than, min, max) have scalar
// overloads with the same meaning, so one template serves both.
//
// Threading: plain values.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "dsp/core/kernels/FloatLanes.h"

namespace Halvern::Dsp {

// The compiler's vector type of N lanes of T (a dependent vector size cannot be written inline).
template <typename T, int N>
struct NativeVector;
template <>
struct NativeVector<float, 2> {
    typedef float type __attribute__((vector_size(8)));
};
template <>
struct NativeVector<float, 4> {
    using type = FloatLanes;
};

template <typename T, int N>
struct VSimd {
    using Native = typename NativeVector<T, N>::type;
    static constexpr int kLanes = N;
    static constexpr size_t kAlignment = N * sizeof(T);

    Native v{};

    VSimd() = default;
    // Broadcast: every lane holds x. Written as one vector of x (a single shuffle on SSE): lane
    // by lane stores into a zeroed vector compiled to a chain of inserts at every use.
    VSimd(T x) noexcept {  // NOLINT(google-explicit-constructor): lanes mix with scalars
        if constexpr (N == 2) {
            v = Native{x, x};
        } else if constexpr (N == 4) {
            v = Native{x, x, x, x};
        } else {
            for (int i = 0; i < N; ++i)
                v[i] = x;
        }
    }
    static VSimd fromNative(Native n) noexcept {
        VSimd r;
        r.v = n;
        return r;
    }
    // Aligned load and store of N values (`p` aligned to kAlignment).
    static VSimd load(const T* p) noexcept {
        VSimd r;
        std::memcpy(&r.v, __builtin_assume_aligned(p, kAlignment), sizeof r.v);
        return r;
    }
    void store(T* p) const noexcept { std::memcpy(__builtin_assume_aligned(p, kAlignment), &v, sizeof v); }

    T operator[](int lane) const noexcept { return v[lane]; }
    void set(int lane, T x) noexcept { v[lane] = x; }

    friend VSimd operator+(VSimd a, VSimd b) noexcept { return fromNative(a.v + b.v); }
    friend VSimd operator-(VSimd a, VSimd b) noexcept { return fromNative(a.v - b.v); }
    friend VSimd operator*(VSimd a, VSimd b) noexcept { return fromNative(a.v * b.v); }
    friend VSimd operator/(VSimd a, VSimd b) noexcept { return fromNative(a.v / b.v); }
    friend VSimd operator-(VSimd a) noexcept { return fromNative(-a.v); }
    VSimd& operator+=(VSimd b) noexcept { v += b.v; return *this; }
    VSimd& operator-=(VSimd b) noexcept { v -= b.v; return *this; }
    VSimd& operator*=(VSimd b) noexcept { v *= b.v; return *this; }
};

template <typename T, int N>
inline VSimd<T, N> vabs(VSimd<T, N> a) noexcept {
    return VSimd<T, N>::fromNative(a.v < 0 ? -a.v : a.v);
}
// Lane by lane: a < b ? yes : no.
template <typename T, int N>
inline VSimd<T, N> selectLess(VSimd<T, N> a, VSimd<T, N> b, VSimd<T, N> yes, VSimd<T, N> no) noexcept {
    return VSimd<T, N>::fromNative(a.v < b.v ? yes.v : no.v);
}
// vmin and vmax of four floats are the SSE minimum and maximum, which answer exactly a < b ? a : b
// and a > b ? a : b (b where either is a NaN or both are equal zeros): one instruction where the
// compiler writes the selection as a compare and three logic operations.
namespace VSimdDetail {
// Lane by lane, Max ? (a > b ? a : b) : (a < b ? a : b).
template <bool Max, typename T, int N>
inline VSimd<T, N> extreme(VSimd<T, N> a, VSimd<T, N> b) noexcept {
#if defined(__SSE__)
    if constexpr (std::is_same_v<T, float> && N == 4) {
        __m128 x, y;
        std::memcpy(&x, &a.v, sizeof x);
        std::memcpy(&y, &b.v, sizeof y);
        const __m128 m = Max ? _mm_max_ps(x, y) : _mm_min_ps(x, y);
        VSimd<T, N> r;
        std::memcpy(&r.v, &m, sizeof m);
        return r;
    }
#endif
    if constexpr (Max)
        return VSimd<T, N>::fromNative(a.v > b.v ? a.v : b.v);
    else
        return VSimd<T, N>::fromNative(a.v < b.v ? a.v : b.v);
}
} // namespace VSimdDetail

template <typename T, int N>
inline VSimd<T, N> vmin(VSimd<T, N> a, VSimd<T, N> b) noexcept {
    return VSimdDetail::extreme<false>(a, b);
}
template <typename T, int N>
inline VSimd<T, N> vmax(VSimd<T, N> a, VSimd<T, N> b) noexcept {
    return VSimdDetail::extreme<true>(a, b);
}

// The same operations on one lane.
inline float vabs(float a) noexcept { return std::fabs(a); }
inline float selectLess(float a, float b, float yes, float no) noexcept { return a < b ? yes : no; }
inline float vmin(float a, float b) noexcept { return a < b ? a : b; }
inline float vmax(float a, float b) noexcept { return a > b ? a : b; }

} // namespace Halvern::Dsp

#pragma once
// Halvern::Dsp::run_lanes: the moves that loops written once for three widths share. F is float
// (one sample), FloatLanes (four) or WideFloatLanes (eight); kWidth<F> is its count of floats.
// loadRun / storeRun move one F from and to floats at any alignment, reverse turns its lanes'
// order, splat puts one value in every lane. Vectors go through references: an eight-float
// vector passed by value outside an AVX function would change the calling convention. The
// forced-inline helpers take the target of the function they are inlined into
// (ZORV_WIDE_LANES_TARGET for the wide forms).
//
// Threading: plain functions on values.

#include <cstring>
#include <type_traits>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/WideFloatLanes.h"

namespace Halvern::Dsp::run_lanes {

template <class F>
constexpr int kWidth = static_cast<int>(sizeof(F) / sizeof(float));

template <class F>
[[gnu::always_inline]] inline void loadRun(F& v, const float* p) noexcept {
    std::memcpy(&v, p, sizeof v);
}

template <class F>
[[gnu::always_inline]] inline void storeRun(float* p, const F& v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

// The lanes in the other order.
template <class F>
[[gnu::always_inline]] inline void reverse(F& v) noexcept {
    if constexpr (std::is_same_v<F, FloatLanes>)
        v = __builtin_shufflevector(v, v, 3, 2, 1, 0);
    else if constexpr (std::is_same_v<F, WideFloatLanes>)
        v = __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
}

template <class F>
[[gnu::always_inline]] inline void splat(F& v, float x) noexcept {
    // x - 0 is x bit for bit (-0 and NaN included), and the compiler broadcasts it.
    v = x - F{};
}

} // namespace Halvern::Dsp::run_lanes

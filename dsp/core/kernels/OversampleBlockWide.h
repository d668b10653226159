#pragma once
// Halvern::Dsp::OversampleBlockWide: the block oversampler's level loops (OversampleBlock.h)
// eight values to a vector with AVX, for processors that have it (decided once when the
// program starts). Each value is the same expression over the same operands as in the
// four-value loops, so the results are theirs bit for bit (AVX alone, no fused products).
// Each function runs the longest run of whole eights from the start and returns how far it
// got; the caller finishes the rest with its own loops.
//
// Threading: pure functions on the caller's arrays; real-time safe.

#include <cstdint>

namespace Halvern::Dsp::OversampleBlockWide {

bool available() noexcept;

// out(2i) = the midpoint before x(i) (x(-1) is `previous`), out(2i + 1) = x(i), for i < the
// returned count (a multiple of 8, at most n; 0 without AVX). `previous` is left as it was.
int32_t raise(float previous, const float* x, int32_t n, float* out) noexcept;

// The earlier samples of the pairs in w into o, the later ones into e, for i < the returned count.
int32_t split(const float* w, float* o, float* e, int32_t n) noexcept;

// The half-band sum out(i) over o[i .. i + 5] and e[i] (OversampleBlock's order of additions),
// for i < the returned count.
int32_t halfBand(const float* o, const float* e, float* out, int32_t n) noexcept;

} // namespace Halvern::Dsp::OversampleBlockWide

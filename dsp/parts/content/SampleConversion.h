#pragma once
// Vantor::Q6Z sample conversions between packed integer samples and floats (full scale ±1.0:
// 16-bit values times 2^-15, 24-bit values times 2^-23). The float side is written through a
// stride, so a reader can fill one channel of an interleaved buffer without a copy. A count of
// 0 or less does nothing.
//
// Threading: plain functions on the caller's memory; no allocation, no locks.

#include <cstdint>

namespace Vantor::Q6Z {

void int16ToFloat(float* out, const int16_t* in, int count, int stride) noexcept;
void addInt16ToFloat(float* out, const int16_t* in, int count, int stride) noexcept;
// Three bytes a value, two's complement, least significant first unless `bigEndian`.
void int24ToFloat(float* out, const uint8_t* in, int count, bool bigEndian, int stride) noexcept;
void addInt24ToFloat(float* out, const uint8_t* in, int count, bool bigEndian, int stride) noexcept;

// Packed little-endian 24-bit output: x × 2^23, with `dither` plus a high-passed triangular
// dither of one step (the difference of two successive fastRandomUnipolar values, the first of
// each call against 0), truncated toward zero, negative values one step lower, held within
// −8388608..8388607. NaN gives 0.
void floatToInt24(uint8_t* out, const float* in, int count, bool dither) noexcept;
// The same with the previous random value carried in `previousRandom` across calls, for a
// writer that converts one long run in pieces.
void floatToInt24(uint8_t* out, const float* in, int count, bool dither, float& previousRandom) noexcept;

// False as soon as a value is non-zero with a magnitude below 1e-7; true otherwise.
bool hasNoTinyValues(const float* values, int count) noexcept;

} // namespace Vantor::Q6Z

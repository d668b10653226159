#pragma once
// Dvk::Fx shaper curve lanes: the oversampled shapers' curve reads over a chunk of sub-samples,
// eight to an input frame (OversampleBlock<3>): sub-sample k of frame j becomes
//   table.at(ShaperCurveTable::position(u, s[j])) - c0
// with the same operations in the same order per value as the one-sample form, so the result
// does not depend on the kernel: the position (s u + 1) / 2 held to [0, 1] (NaN to 0), its
// table place p 1023 (the product in double is exact, so rounding it to float is the float
// product), the truncated index and fraction, entries i and i + 1 (entry 1024 repeats entry 0,
// so no mask is needed) and the line between them.
// shapeSubSamples runs the widest kernel the processor offers (a frame's eight sub-samples in
// one AVX2 vector, the entries gathered; four to a vector otherwise), chosen once when the
// program starts.
//
// Threading: pure functions on the caller's arrays; real-time safe.

#include <cstdint>

#include "engine/modules/effects/shaping/ShaperCurve.h"

namespace Dvk::Fx {

// Sub-samples per frame of the chunks these functions shape.
inline constexpr int32_t kShaperSubSamples = 8;

// sub[0 .. frames * 8 - 1] shaped in place; s[j] is frame j's scale.
void shapeSubSamples(const ShaperCurveTable& table, float* sub, const float* s, float c0, int32_t frames) noexcept;
// The same four to a vector, whatever the processor.
void shapeSubSamplesNarrow(const ShaperCurveTable& table, float* sub, const float* s, float c0,
                           int32_t frames) noexcept;
// The same eight to a vector; only where wideShapingAvailable().
void shapeSubSamplesWide(const ShaperCurveTable& table, float* sub, const float* s, float c0, int32_t frames) noexcept;
bool wideShapingAvailable() noexcept;

} // namespace Dvk::Fx

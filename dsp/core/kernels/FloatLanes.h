#pragma once
// Halvern::Dsp::FloatLanes: four single-precision lanes in one 16-byte vector, so that one
// operation acts on every lane (the compiler's SSE / NEON vectors). Stereo filters keep the left
// channel in lane 0 and the right one in lane 1 (the other lanes carry zero); coefficients are
// scalars applied to every lane, so the channels never interact.
//
// Threading: plain values.

namespace Halvern::Dsp {

typedef float FloatLanes __attribute__((vector_size(16)));

// (left, right, 0, 0).
inline FloatLanes stereoLanes(float left, float right) noexcept {
    return FloatLanes{left, right, 0.0f, 0.0f};
}

} // namespace Halvern::Dsp

#pragma once
// The geometry both surround panners share: the constant-power pan curve over a squared distance,
// the circle of the five main speakers, the rotation kernel that places a source at a position on
// that circle, and the centre-speaker rule that moves the centre position's signal into L and R
// as the centre level falls.
//
// Threading: pure functions; any thread.

#include <array>

#include "dsp/core/helpers/SurroundChannelSet.h"

namespace Vantor::Q6Z {

// w(u) = (0.225u − 1.225)u + 1 for u < 1, else 0: w(0) = 1, w(0.25) ≈ 0.7078, w(1) = 0.
inline float surroundPanCurve(float u) noexcept {
    return u < 1.0f ? (0.225f * u - 1.225f) * u + 1.0f : 0.0f;
}

// The speakers at fifths of a turn: L, C, R, Rs, Ls (circle position → channel).
inline constexpr std::array<int, kSurroundMainChannels> kSpeakerCircle = {kSurroundL, kSurroundC, kSurroundR,
                                                                          kSurroundRs, kSurroundLs};

// Speaker gains g[0..4] (circle order) for a source at `turns` around the circle: the fifth that
// holds the position and the next one share it by the pan curve; every gain holds 1e-15 more.
std::array<float, kSurroundMainChannels> surroundRotationGains(float turns) noexcept;

// Where the signal of the centre position goes at a centre level of `percent`: `centre` × it to
// the C output and `sides` × it to each of L and R.
struct SurroundCentreRule {
    float centre;
    float sides;
    static SurroundCentreRule forLevel(float percent) noexcept;
};

} // namespace Vantor::Q6Z

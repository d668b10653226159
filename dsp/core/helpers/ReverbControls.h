#pragma once
// What the stereo and the surround reverb share in their controls:
//  - reverbBlend: the crossfade curve 0.35 y³ + 1 − 1.35 y² (1 at 0, 0 at 1, 0.70625 at one half)
//    of their mixes and of the stereo tank's ambience;
//  - reverbWidthGains: the 2×2 width matrix of a width setting;
//  - xrParameterTypeReverbTime: the decay time's row type.
//
// Threading: the functions are pure and real-time safe; a type is immutable once built.

#include <cstddef>

#include "dsp/core/base/Q6ParameterType.h"

namespace Vantor::Q6Z {

inline float reverbBlend(float y) noexcept {
    return 0.35f * y * y * y + 1.0f - 1.35f * y * y;
}

struct ReverbWidthGains {
    float diagonal;
    float cross;
};
// The width matrix of a width setting x (0 near mono, 0.5 unchanged, 1 wider).
ReverbWidthGains reverbWidthGains(float x) noexcept;

// The decay time's type: (0.45 + x) / (1 − x) seconds as text, "+inf" above 0.99; typed seconds
// map back by (v − 0.45) / (v + 1). Its plain value stays the linear one.
class xrParameterTypeReverbTime : public xrParameterTypeFloat {
public:
    xrParameterTypeReverbTime() noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    float textToNormalised(const char* text, float current) const override;
};

} // namespace Vantor::Q6Z

#pragma once
// Vantor::Q6Z::TankLayout: the layout of the four-stage late-reverb tank that the stereo reverb's
// tank (ReverbTank) and the DJ reverb's tank (DJReverbTank) are built on: four diffusion stages
// of six allpass sections each, the longest delay of each stage, the sections' delays and their
// gains per unit of density.
//
// Threading: constants only.

#include <array>
#include <cstdint>

#include "dsp/core/helpers/DiffusionStage.h"

namespace Vantor::Q6Z {

struct TankLayout {
    static constexpr int kStages = 4;
    // The longest delay of each stage at 48 kHz.
    static constexpr std::array<int32_t, kStages> kBaseLengths{3407, 3607, 4603, 5179};
    // Delays of the six sections of each stage at 48 kHz and room size 1 (the DJ reverb's tank
    // scales them by section factors of its own).
    static constexpr int32_t kSectionDelays[kStages][DiffusionStage::kSections] = {
        {487, 719, 1069, 1567, 2309, 3407},
        {509, 761, 1123, 1657, 2447, 3607},
        {659, 971, 1433, 2113, 3119, 4603},
        {739, 1093, 1613, 2381, 3511, 5179},
    };
    // Section gains per unit of density.
    static constexpr float kSectionGains[DiffusionStage::kSections] = {0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f};
};

} // namespace Vantor::Q6Z

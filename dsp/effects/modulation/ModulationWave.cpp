/*
 * Builds the shared modulation table on the first call and returns the same pointer afterwards.
 */
#include "dsp/effects/modulation/ModulationWave.h"

#include <array>

namespace Vantor::Q6Z {

const float* modulationWaveTable() noexcept {
    static const std::array<float, kModulationWaveSize> table = [] {
        std::array<float, kModulationWaveSize> t{};
        for (int i = 0; i < kModulationWaveSize; ++i) {
            // The factor 32/21 scales entry 7500 to 1: 0.5 · 0.75 · 1.75 · 32/21.
            const double u = (i - 5000) / 5000.0;
            t[static_cast<size_t>(i)] = static_cast<float>(32.0 / 21.0 * u * (1.0 - u * u) * (2.0 - u * u));
        }
        return t;
    }();
    return table.data();
}

} // namespace Vantor::Q6Z

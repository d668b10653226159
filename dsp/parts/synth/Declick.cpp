/*
 * Fades stereo offsets across calls, keeping progress in the caller's pair.
 */
#include "dsp/parts/synth/Declick.h"

#include <cmath>

namespace Vantor::Q6Z {

void addDeclickOffsets(float* offsets, float* left, float* right, int frames, float decay) noexcept {
    for (int i = 0; i < frames; ++i) {
        // Added before decaying: 0.5 at decay 0.9 gives 0.5, then 0.45.
        left[i] += offsets[0];
        right[i] += offsets[1];
        offsets[0] *= decay;
        offsets[1] *= decay;
    }
    // Multiplying alone would leave a tail sinking into slow denormals.
    for (int c = 0; c < 2; ++c)
        if (std::fabs(offsets[c]) < 1e-6f)
            offsets[c] = 0.0f;
}

} // namespace Vantor::Q6Z

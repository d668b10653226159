#pragma once
// One sample of a band-limited step oscillator as a master through render: its wrap written to
// index and phase (-1 and 0 without one), its DC-blocked sub-samples copied into row for the
// oscillators rendered after it (their FM and ring source).
#include <algorithm>

#include "dsp/parts/mod/BlepOscillator.h"

namespace zorv::test {

inline void renderBlepMaster(Vantor::Q6Z::BlepOscillator& master, Vantor::Q6Z::BlepOutputs& out, float frequency,
                             int& index, float& phase, float* row) {
    index = -1;
    phase = 0.0f;
    const float* fm = nullptr;
    const float* ring = nullptr;
    master.render(out, frequency, index, phase, fm, ring);
    std::copy(fm, fm + master.getOversampling(), row);
}

} // namespace zorv::test

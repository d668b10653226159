#pragma once
// Vantor::Q6Z::ChorusEffect: the start of process that the line-based choruses (Chorus,
// DimensionChorus, Ensemble) share: no work for no frames, the input passed through while there
// is no line, and the tail bookkeeping that marks the output silent once the tail has run out
// (the block still rendered while the control values glide).
//
// Threading: beginChorusBlock runs on the audio thread inside process; it allocates nothing.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class ChorusEffect : public Q6Effect {
protected:
    using Q6Effect::Q6Effect;

    // False when process has nothing more to do this block. `hasLine`: the delay line exists;
    // `gliding`: the control values still move toward their targets.
    bool beginChorusBlock(bool hasLine, bool gliding, float** inputs, float** outputs, int frames, uint64_t* status,
                          int offset) noexcept;
};

} // namespace Vantor::Q6Z

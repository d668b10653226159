#pragma once
// The loops of a ModernAnalogV2 voice's stretch after the oscillators (ModernMix): the mixer's
// oscillator terms summed over the stretch, and the runners that carry the stretch's samples
// through the feedback path, the drive, the filters, the post mix and the amplifier. A runner is
// chosen once a stretch by what is heard: the drive before or after the filters, the feedback's
// knee, the drive's shaper. Where neither the knee nor the shaper is heard, the filters run sample
// by sample and the feedback path's and the drive's states follow over the stretch's inputs
// (nothing of theirs reaches back into the samples); the amplifier scales the stretch at its end.
// Each sample takes the operations the sample-by-sample chain took, in the same order.
//
// Threading: run on the thread that renders the voice; nothing allocates, locks or throws.

#include "dsp/instruments/modernanalog/ModernAnalogMixSteps.h"

namespace Vantor::Q6Z {
class Q6Voice;
}

namespace Vantor::Q6Z::ModernAnalog::ModernMix {

using MixRunner = void (*)(MixVoice&, const MixPlan&, float*, float*, Q6Voice&) noexcept;

// The runner of a stretch: the drive before the filters (else after), the feedback's knee heard,
// the drive's shaper heard.
MixRunner mixRunner(bool pre, bool feedbackHeard, bool shaped) noexcept;

// acc[k] (+)= gain[k & mask] * x[k] over the stretch, x the member `m` of o[k] (negated when
// `negate`); `first` sets acc instead of adding to it.
void mixAddTerm(float* acc, const BlepOutputs* o, MixMember m, const float* gain, int mask, bool negate, bool first,
                int count) noexcept;

} // namespace Vantor::Q6Z::ModernAnalog::ModernMix

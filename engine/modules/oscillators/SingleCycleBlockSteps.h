#pragma once
// Dvk::Osc::SingleCycleBlockSteps: what a single-cycle voice steps once per sample of a block
// beside its lanes' reads: the phase offset ("Phase") gliding towards its target until it
// settles, and the fade-in ramp. The one-note kernels and the group render (SingleCycleGroup.cpp)
// both step a voice through it, so a note gets the same offsets and gains either way.
//
// Threading: a value on the stack of one render (audio thread), for one voice.

#include <cmath>

#include "engine/modules/oscillators/SingleCycleVoice.h"

namespace Dvk::Osc {

struct SingleCycleBlockSteps {
    SingleCycleOsc::Voice* voice = nullptr;
    bool settled = true;
    float target = 0.0f;
    float coefficient = 0.0f;
    float current = 0.0f;

    SingleCycleBlockSteps() = default;
    explicit SingleCycleBlockSteps(SingleCycleOsc::Voice& v) noexcept
        : voice(&v), settled(v.phaseSmoother.settled), target(v.phaseSmoother.target),
          coefficient(v.phaseSmoother.coefficient), current(v.phaseSmoother.current) {}

    // The next sample's phase offset.
    [[gnu::always_inline]] float nextPhase() noexcept {
        if (settled)
            return target;
        current = target + (current - target) * coefficient;
        return current;
    }

    // The next sample's ramp gain: 1 unless the ramp ran when the block began (Fading); then the
    // ramp's gain, stepped until its count runs out and held at its target after.
    template <bool Fading>
    [[gnu::always_inline]] float nextGain() noexcept {
        float gain = 1.0f;
        if constexpr (Fading) {
            gain = voice->fadeInGain;
            if (voice->fadeInRemaining > 0) {
                if (--voice->fadeInRemaining == 0)
                    voice->fadeInGain = voice->fadeInTarget;
                else
                    voice->fadeInGain += voice->fadeInStep;
            }
        }
        return gain;
    }

    // After the block: a gliding offset settles once it is within its threshold of the target.
    void finish() noexcept {
        if (settled)
            return;
        SingleCycleOsc::Voice::ParameterSmoother& smoother = voice->phaseSmoother;
        smoother.settled = smoother.threshold > std::fabs(target - current);
        if (smoother.settled)
            current = target;
        else
            current = (current + 1e-24f) - 1e-24f; // flush denormals
        smoother.current = current;
    }
};

} // namespace Dvk::Osc

#pragma once
// Vantor::Q6Z::SaturationVcfLanes: the state of two SaturationVcfKernel channels that share their
// settings (a stereo voice filter whose channels have parted), side by side in vector lanes (lane
// 0 the left channel, lane 1 the right one, lanes 2 and 3 idle), and their step: the kernel's
// own templates (filterStep, postHighPass, shapeOn) run on FloatLanes as processFastStep runs
// them on float, so each lane's samples are those of that channel's kernel. The coefficients and the bias glide are the
// shared kernel's (the glide does not depend on the signal, so both channels' kernels would
// glide alike).
//
// The owner takes the channels' states in once (`take`), runs `step` every sample, flushes at
// each block start as the kernels' applySettings would (`flush`) and gives the states back to
// the kernels (`give`) before they run on their own again.
//
// Threading: a plain value owned by one voice and used on its rendering thread.

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/effects/saturation/SaturationVcfKernel.h"

#include <cstdint>

namespace Vantor::Q6Z {

struct SaturationVcfLanes {
    using Lanes = Halvern::Dsp::FloatLanes;

    Lanes resonator[2] = {}, energy{}, stageInputPrev{};
    Lanes stage[4] = {};
    Lanes postHpPrev{}, postHpState{}, outputLpPrev{}, outputLpState{}, shaperHpPrev{}, shaperHpState{};

    void take(const SaturationVcfKernel& left, const SaturationVcfKernel& right) noexcept;
    // The resonator's latest output is not kept in lanes: both kernels keep the one they had.
    void give(SaturationVcfKernel& left, SaturationVcfKernel& right) const noexcept;
    // The flush of applySettings: a state below 1e-18 in magnitude becomes +0.
    void flush() noexcept;
    // One sample of both channels (x: lane 0 left, lane 1 right) with `shared`'s coefficients;
    // `Response` and the type as processFastStep takes them (fastStepApplies).
    template <int Response>
    [[gnu::always_inline]] Lanes step(SaturationVcfKernel& shared, Lanes x) noexcept;

private:
    using Bits = int32_t __attribute__((vector_size(16)));
    static void flushOne(Lanes& x) noexcept {
        const Bits small = SaturationStage::magnitude(x) < Lanes{1e-18f, 1e-18f, 1e-18f, 1e-18f};
        x = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(x) & ~small);
    }
};

inline void SaturationVcfLanes::take(const SaturationVcfKernel& l, const SaturationVcfKernel& r) noexcept {
    using Halvern::Dsp::stereoLanes;
    resonator[0] = stereoLanes(l.resonator[0], r.resonator[0]);
    resonator[1] = stereoLanes(l.resonator[1], r.resonator[1]);
    energy = stereoLanes(l.energy, r.energy);
    stageInputPrev = stereoLanes(l.stageInputPrev, r.stageInputPrev);
    for (int n = 0; n < 4; ++n)
        stage[n] = stereoLanes(l.stage[n], r.stage[n]);
    postHpPrev = stereoLanes(l.postHpPrev, r.postHpPrev);
    postHpState = stereoLanes(l.postHpState, r.postHpState);
    outputLpPrev = stereoLanes(l.outputLpPrev, r.outputLpPrev);
    outputLpState = stereoLanes(l.outputLpState, r.outputLpState);
    shaperHpPrev = stereoLanes(l.shaperHpPrev, r.shaperHpPrev);
    shaperHpState = stereoLanes(l.shaperHpState, r.shaperHpState);
}

inline void SaturationVcfLanes::give(SaturationVcfKernel& l, SaturationVcfKernel& r) const noexcept {
    SaturationVcfKernel* const kernels[2] = {&l, &r};
    for (int c = 0; c < 2; ++c) {
        SaturationVcfKernel& k = *kernels[c];
        k.resonator[0] = resonator[0][c];
        k.resonator[1] = resonator[1][c];
        k.energy = energy[c];
        k.stageInputPrev = stageInputPrev[c];
        for (int n = 0; n < 4; ++n)
            k.stage[n] = stage[n][c];
        k.postHpPrev = postHpPrev[c];
        k.postHpState = postHpState[c];
        k.outputLpPrev = outputLpPrev[c];
        k.outputLpState = outputLpState[c];
        k.shaperHpPrev = shaperHpPrev[c];
        k.shaperHpState = shaperHpState[c];
    }
}

inline void SaturationVcfLanes::flush() noexcept {
    // applySettings's order: the stages, the resonator, then the three filter states.
    for (Lanes& s : stage)
        flushOne(s);
    flushOne(resonator[0]);
    flushOne(resonator[1]);
    flushOne(postHpState);
    flushOne(outputLpState);
    flushOne(shaperHpState);
}

template <int Response>
[[gnu::always_inline]] inline SaturationVcfLanes::Lanes SaturationVcfLanes::step(SaturationVcfKernel& k,
                                                                                 Lanes x) noexcept {
    k.glide();
    const Lanes g = k.postHighPass(*this, k.filterStep<Response>(*this, x, k.storedCoefficients()));
    return (g * k.filterMix + k.shapeOn<false, false>(*this, g)) * 5.4f;
}

} // namespace Vantor::Q6Z

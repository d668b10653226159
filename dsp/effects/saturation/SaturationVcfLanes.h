#pragma once
// Vantor::Q6Z::SaturationVcfLanes: the state of two SaturationVcfKernel channels that share their
// settings (a stereo voice filter whose channels have parted), side by side in vector lanes (lane
// 0 the left channel, lane 1 the right one, lanes 2 and 3 idle), and their step: the operations
// of SaturationVcfKernel::processFastStep in the same order in each lane, so each lane's
// samples are those of that channel's kernel. The coefficients and the bias glide are the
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

    Lanes resonator0{}, resonator1{}, energy{}, stageInputPrev{};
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
    static Lanes magnitude(Lanes x) noexcept {
        return reinterpret_cast<Lanes>(reinterpret_cast<Bits>(x) & Bits{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff});
    }
    static void flushOne(Lanes& x) noexcept {
        const Bits small = magnitude(x) < Lanes{1e-18f, 1e-18f, 1e-18f, 1e-18f};
        x = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(x) & ~small);
    }
};

inline void SaturationVcfLanes::take(const SaturationVcfKernel& l, const SaturationVcfKernel& r) noexcept {
    using Halvern::Dsp::stereoLanes;
    resonator0 = stereoLanes(l.resonator[0], r.resonator[0]);
    resonator1 = stereoLanes(l.resonator[1], r.resonator[1]);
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
        k.resonator[0] = resonator0[c];
        k.resonator[1] = resonator1[c];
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
    flushOne(resonator0);
    flushOne(resonator1);
    flushOne(postHpState);
    flushOne(outputLpState);
    flushOne(shaperHpState);
}

template <int Response>
[[gnu::always_inline]] inline SaturationVcfLanes::Lanes SaturationVcfLanes::step(SaturationVcfKernel& k,
                                                                                  Lanes x) noexcept {
    static_assert(Response >= SaturationVcfKernel::kAppliedTaps && Response <= 3,
                  "one-tap low-pass responses or the applied taps");
    k.glide();
    const Lanes f = (0.96f * k.feedback - 0.04f * energy) * k.coefB;
    const Lanes q = 1.0f + 0.64f * f + 2.72f * f * f;
    const Lanes fq = f * q;
    const Lanes gain = fq * (fq + 2.0f - q);
    const Lanes u = x * k.inputGain + k.inputOffset;
    const Lanes v = (u + resonator0) * gain;
    const Lanes wRaw = resonator0 + v;
    const Lanes w = (magnitude(wRaw + 4.0f) - magnitude(wRaw - 4.0f)) * 0.5f;
    resonator0 = k.twoK * w + resonator1;
    resonator1 = k.negK2 * w - v;
    const Lanes in = u + w;
    energy = 0.995f * energy + 0.005f * (w * w + k.damping);
    const float a = k.coefA;
    const Lanes s0 = stage[0], s1 = stage[1], s2 = stage[2], s3 = stage[3];
    const Lanes y0 = s0 + a * (in + stageInputPrev - 2.0f * s0);
    const Lanes y1 = s1 + a * (y0 + s0 - 2.0f * s1);
    const Lanes y2 = s2 + a * (y1 + s1 - 2.0f * s2);
    const Lanes y3 = s3 + a * (y2 + s2 - 2.0f * s3);
    stageInputPrev = in;
    stage[0] = y0;
    stage[1] = y1;
    stage[2] = y2;
    stage[3] = y3;
    Lanes filtered;
    if constexpr (Response == SaturationVcfKernel::kAppliedTaps) {
        const FourStageTaps& w = k.modeWeights; // SaturationStage::mix's order
        filtered = w[0] * in + w[1] * y0 + w[2] * y1 + w[3] * y2 + w[4] * y3;
    } else {
        filtered = Response == 0 ? y3 : Response == 1 ? y2 : Response == 2 ? y1 : y0;
    }
    postHpState = k.postHpCoef[1] * postHpState + k.postHpCoef[0] * (filtered - postHpPrev);
    postHpPrev = filtered;
    const Lanes g = 0.2f * postHpState;
    outputLpState = k.outputLpCoef[1] * outputLpState + k.outputLpCoef[0] * (g + outputLpPrev);
    outputLpPrev = g;
    const Lanes s = k.shaperGain * outputLpState + k.biasB + k.biasA;
    const Lanes t = magnitude(s + 1.0f) - magnitude(s - 1.0f);
    const Lanes shaped = (12.0f - t * t) * 0.015f * t;
    shaperHpState = k.shaperHpCoef[1] * shaperHpState + k.shaperHpCoef[0] * (shaped - shaperHpPrev);
    shaperHpPrev = shaped;
    return (g * k.filterMix + shaperHpState) * 5.4f;
}

} // namespace Vantor::Q6Z

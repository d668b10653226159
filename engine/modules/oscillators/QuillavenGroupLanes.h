#pragma once
// The Quillaven voice's per-sample recursions for up to four notes side by side, one note a
// lane (the voice's renderGroup, QuillavenGroup.cpp): the half-band decimation stage, the
// state-variable filter with its saturation and the ladder. Each lane does what the one-note
// form does for its note (QuillavenCore.h, QuillavenFilters.h), operation for operation in the
// same order, so every lane's samples are those of its note rendered alone, bit for bit (SSE
// lane arithmetic is IEEE arithmetic; no contraction into fused multiply-adds on this target).
// The filters run the one-note form's own steps (QuillavenFilters.h's templates on DoubleLanes;
// the saturation lane by lane, saturate() itself with the library's exp).
//
// Threading: plain values on the stack of one render (audio thread).

#include <cstdint>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/LaneMask.h"
#include "engine/modules/oscillators/QuillavenCore.h"
#include "engine/modules/oscillators/QuillavenFilters.h"

namespace Dvk::Osc::Quillaven {

using Halvern::Dsp::FloatLanes;
using Halvern::Dsp::IntLanes;

constexpr int32_t kGroupLanes = 4;

[[gnu::always_inline]] inline void widenLanes(FloatLanes x, DoubleLanes& out) noexcept {
    out = __builtin_convertvector(x, DoubleLanes);
}
[[gnu::always_inline]] inline FloatLanes narrowLanes(const DoubleLanes& x) noexcept {
    return __builtin_convertvector(x, FloatLanes);
}

// QuillavenOsc::Voice::ParameterSmoother::step on every lane (settled lanes give their targets,
// unmoved).
struct SmootherLanes {
    FloatLanes current{}, target{}, coefficient{};
    IntLanes settled{-1, -1, -1, -1};

    void load(int32_t lane, float current_, float target_, float coefficient_, bool settled_) noexcept {
        current[lane] = current_;
        target[lane] = target_;
        coefficient[lane] = coefficient_;
        settled[lane] = settled_ ? -1 : 0;
    }
    [[gnu::always_inline]] FloatLanes step() noexcept {
        const IntLanes still = settled;
        const FloatLanes moved = target + (current - target) * coefficient;
        current = reinterpret_cast<FloatLanes>((reinterpret_cast<IntLanes>(current) & still) |
                                               (reinterpret_cast<IntLanes>(moved) & ~still));
        return reinterpret_cast<FloatLanes>((reinterpret_cast<IntLanes>(target) & still) |
                                            (reinterpret_cast<IntLanes>(current) & ~still));
    }
};

// HalfBandDecimator::process on every lane of F (FloatLanes, or WideFloatLanes in code compiled
// for AVX: the single-cycle oscillator's groups, SingleCycleGroupLanes.h).
template <class F>
struct HalfBandLanesOf {
    F r1{}, r2{}, r3{}, r4{}, r5{}, r6{}, r7{}, r8{}, r9{};

    void load(int32_t lane, const HalfBandDecimator& d) noexcept {
        r1[lane] = d.r1, r2[lane] = d.r2, r3[lane] = d.r3, r4[lane] = d.r4, r5[lane] = d.r5;
        r6[lane] = d.r6, r7[lane] = d.r7, r8[lane] = d.r8, r9[lane] = d.r9;
    }
    void store(int32_t lane, HalfBandDecimator& d) const noexcept {
        d.r1 = r1[lane], d.r2 = r2[lane], d.r3 = r3[lane], d.r4 = r4[lane], d.r5 = r5[lane];
        d.r6 = r6[lane], d.r7 = r7[lane], d.r8 = r8[lane], d.r9 = r9[lane];
    }
    [[gnu::always_inline]] FloatLanes process(FloatLanes x0, FloatLanes x1) noexcept {
        FloatLanes out;
        processInto(x0, x1, out);
        return out;
    }
    // The same into `out` (an eight-wide vector crosses no call by value, see WideFloatLanes.h).
    [[gnu::always_inline]] void processInto(const F& x0, const F& x1, F& out) noexcept {
        using D = HalfBandDecimator;
        const F result = r9 + D::kH9 * x0;
        r9 = r8 + D::kH7 * x0;
        r8 = r7 + D::kH5 * x0;
        r7 = r6 + D::kH3 * x0;
        r6 = r5 + D::kH1 * x0;
        r5 = r4 + D::kH1 * x0 + D::kH0 * x1;
        r4 = r3 + D::kH3 * x0;
        r3 = r2 + D::kH5 * x0;
        r2 = r1 + D::kH7 * x0;
        r1 = D::kH9 * x0;
        out = result;
    }
};

using HalfBandLanes = HalfBandLanesOf<FloatLanes>;

// StateVariableRun::process on every lane; the lanes share the saturation setting (the group
// takes only notes that agree on it).
struct StateVariableLanes {
    DoubleLanes g{}, rho{}, alpha0{}, s1{}, s2{};
    bool nonlinear = false;

    void load(int32_t lane, const StateVariableRun& f) noexcept {
        g[lane] = f.g, rho[lane] = f.rho, alpha0[lane] = f.alpha0, s1[lane] = f.s1, s2[lane] = f.s2;
        nonlinear = f.nonlinear;
    }
    void store(int32_t lane, StateVariableRun& f) const noexcept {
        f.s1 = s1[lane];
        f.s2 = s2[lane];
    }
    // The high-, band- and low-pass outputs of input `in`.
    [[gnu::always_inline]] void process(const DoubleLanes& in, DoubleLanes& highPass, DoubleLanes& bandPass,
                                        DoubleLanes& lowPass) noexcept {
        stateVariableStep(g, rho, alpha0, nonlinear, s1, s2, in, highPass, bandPass, lowPass);
    }
};

// LadderRun::process on every lane.
struct LadderLanes {
    DoubleLanes G{}, K{}, alpha0{}, inputGain{};
    DoubleLanes beta[4] = {};
    DoubleLanes s[6] = {};

    void load(int32_t lane, const LadderRun& f) noexcept {
        G[lane] = f.G, K[lane] = f.K, alpha0[lane] = f.alpha0, inputGain[lane] = f.inputGain;
        for (int32_t i = 0; i < 4; ++i) beta[i][lane] = f.beta[i];
        for (int32_t i = 0; i < 6; ++i) s[i][lane] = f.s[i];
    }
    void store(int32_t lane, LadderRun& f) const noexcept {
        for (int32_t i = 0; i < 6; ++i) f.s[i] = s[i][lane];
    }
    // The analog-matched chain's second output for input `in`, into `out`.
    [[gnu::always_inline]] void process(const DoubleLanes& in, DoubleLanes& out) noexcept {
        ladderStep(G, K, alpha0, inputGain, beta, s, in, out);
    }
};

} // namespace Dvk::Osc::Quillaven

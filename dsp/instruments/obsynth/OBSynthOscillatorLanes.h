#pragma once
// Vantor::Q6Z::OBSynth oscillator lane kernels: the steps of OBSynthOscillatorBank for a vector of
// any width V (four lanes in FloatLanes, eight in the wide kernel's vectors), lane k one voice.
// Every lane runs the same operations in the same order whatever the width, so a voice's
// samples do not depend on how many voices share its vector. Only templates live here: a kernel
// built for another instruction set instantiates them for its own vector type alone.
//
// Threading: plain functions of the caller's state, used on the synth's audio thread only.

#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace Vantor::Q6Z::OBSynth::OscillatorLanes {

// The comparison mask type of V (signed 32-bit lanes).
template <class V>
using Mask = decltype(V{} < V{});

// 1.0 where the mask holds, else 0.0 (the mask's bits keep those of 1.0f).
template <class V>
inline V ones(Mask<V> mask) noexcept {
    return reinterpret_cast<V>(mask & 0x3F800000);
}

template <class V>
inline V minimum(V a, float b) noexcept {
    const V m = ones<V>(a > b);
    return a - m * (a - b);
}

// Whether any lane of a comparison's mask is set (every bit of a lane is alike).
template <class V>
inline bool anyLane(Mask<V> m) noexcept {
#if defined(__SSE2__)
    if constexpr (sizeof(V) == 16)
        return _mm_movemask_ps(reinterpret_cast<__m128>(m)) != 0;
    else if constexpr (sizeof(V) == 32)
        return _mm256_movemask_ps(reinterpret_cast<__m256>(m)) != 0;
    else
#endif
    {
        bool any = false;
        for (int k = 0; k < static_cast<int>(sizeof(V) / sizeof(float)); ++k)
            any = any || m[k] != 0;
        return any;
    }
}

// A zero step (a zero increment, or a sync wrap at the very end of a sample) would divide by
// zero: it is taken as 1e-7, which leaves every other result unchanged. Away from the jump in
// every lane the correction's sign s is 0 and s b b + 1 is exactly 1: those samples skip it.
template <class V>
[[gnu::always_inline]] inline V saw(V phi, V step) noexcept {
    const V dt = step + ones<V>(step < 1e-7f) * (1e-7f - step);
    const Mask<V> low = phi < dt;
    const Mask<V> high = phi > 1.0f - dt;
    if (!anyLane<V>(low | high))
        return 1.0f - 2.0f * phi;
    const V below = ones<V>(low);
    const V above = ones<V>(high) * (1.0f - below);
    const V s = above - below;
    const V b = (phi - (s + 1.0f) * 0.5f) / dt + s;
    return s * b * b + 1.0f - 2.0f * phi;
}

template <class V>
inline V wrap(V u) noexcept {
    return u - ones<V>(u >= 1.0f);
}

// One oscillator's step for every lane (step dt, phase u): updates its triangle, answers its output.
template <class V>
[[gnu::always_inline]] inline V laneStep(V dt, V u, V& triangle, V offset, V width, V z) noexcept {
    const V shifted = u + offset + 16.0f;
    const V x = shifted - __builtin_convertvector(__builtin_convertvector(shifted, Mask<V>), V);
    const V y = wrap<V>(x + width);
    const V sawX = saw<V>(x, dt);
    const V pulse = saw<V>(y, dt) - sawX;
    triangle = (1.0f - dt) * triangle + dt * pulse;
    const V lower = (sawX + 4.0f * triangle) * (2.0f * z) - 4.0f * triangle;
    const V upper = (sawX - 0.8f * pulse) * (1.0f - 2.0f * z) + sawX;
    const V useLower = ones<V>(z < 0.5f);
    return useLower * lower + (1.0f - useLower) * upper;
}

// One voice sample of the three oscillators (1, 2, the sub) of every lane: phase and triangle
// hold each oscillator's state, out receives its output. With sync on, a lane whose oscillator
// 2 wraps in the sample restarts its oscillators 1 and the sub at the exact fraction.
template <class V>
inline void bankStep(const V* increment, const V* shape, const V* width, const V* phaseOffset, bool sync, V* phase,
                     V* triangle, V* out) noexcept {
    constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(float));
    // Without sync: one step of every oscillator, in place.
    if (!sync) {
        for (int j = 0; j < 3; ++j) {
            const V dt = minimum<V>(increment[j], 0.5f);
            out[j] = laneStep<V>(dt, phase[j], triangle[j], phaseOffset[j], width[j], shape[j]);
            phase[j] = wrap<V>(phase[j] + dt);
        }
        return;
    }
    // In the lanes whose oscillator 2 does not wrap: one step.
    const Mask<V> plain = phase[1] + increment[1] < 1.0f;
    bool anyWrap = false;
    for (int k = 0; k < kLanes; ++k)
        anyWrap = anyWrap || plain[k] == 0;
    V plainPhase[3], plainTriangle[3], plainOut[3];
    for (int j = 0; j < 3; ++j) {
        const V dt = minimum<V>(increment[j], 0.5f);
        plainTriangle[j] = triangle[j];
        plainOut[j] = laneStep<V>(dt, phase[j], plainTriangle[j], phaseOffset[j], width[j], shape[j]);
        plainPhase[j] = wrap<V>(phase[j] + dt);
    }
    if (!anyWrap) {
        for (int j = 0; j < 3; ++j) {
            phase[j] = plainPhase[j];
            triangle[j] = plainTriangle[j];
            out[j] = plainOut[j];
        }
        return;
    }
    // Hard sync: the part beta of the sample before oscillator 2 wraps, a restart (oscillator 2
    // runs on, 1 and the sub from 0), the rest of the sample; taken in the lanes that wrap.
    const V beta = (1.0f - phase[1]) / increment[1];
    V dt1[3], out1[3], syncTriangle[3];
    for (int j = 0; j < 3; ++j) {
        dt1[j] = minimum<V>(beta * increment[j], 0.5f);
        syncTriangle[j] = triangle[j];
        out1[j] = laneStep<V>(dt1[j], phase[j], syncTriangle[j], phaseOffset[j], width[j], shape[j]);
    }
    const V zero{};
    const V restarted[3] = {zero, wrap<V>(phase[1] + dt1[1]), zero};
    for (int j = 0; j < 3; ++j) {
        const V dt2 = minimum<V>((1.0f - beta) * increment[j], 0.5f);
        const V out2 = laneStep<V>(dt2, restarted[j], syncTriangle[j], phaseOffset[j], width[j], shape[j]);
        const V syncPhase = wrap<V>(restarted[j] + dt2);
        const V syncOut = (out1[j] - out2) * beta + out2;
        phase[j] = plain != 0 ? plainPhase[j] : syncPhase;
        triangle[j] = plain != 0 ? plainTriangle[j] : syncTriangle[j];
        out[j] = plain != 0 ? plainOut[j] : syncOut;
    }
}

} // namespace Vantor::Q6Z::OBSynth::OscillatorLanes

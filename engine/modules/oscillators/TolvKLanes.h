#pragma once
// Dvk::Osc::TolvK: one step of the Tolv-K bank for the shape each lane plays only, the four
// lanes side by side in a vector. The bank computes all six shapes of every lane per step
// (MiniCloneOscillatorBank.cpp); a voice needs one per lane, and lanes at level 0 none (their
// phases still run). Each shape a playing lane needs is computed on all four lanes and every
// lane takes its own (selections instead of per-lane branches): the same formulas in the same
// order, so the same values as the bank's outputs, bit for bit. A stored shape outside 0..4
// plays the pulse (the bank stores 0..5).
//
// Threading: plain functions on values (the voice's audio thread).

#include <cstdint>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/LaneMask.h"
#include "dsp/instruments/miniclone/monosynth/MiniCloneOscillatorBank.h"

namespace Dvk::Osc::TolvK {

namespace MiniClone = Vantor::Q6Z::MiniClone;
using Halvern::Dsp::FloatLanes;
using Halvern::Dsp::IntLanes;

[[gnu::always_inline]] inline FloatLanes select(IntLanes mask, FloatLanes yes, FloatLanes no) noexcept {
    return reinterpret_cast<FloatLanes>((reinterpret_cast<IntLanes>(yes) & mask) |
                                        (reinterpret_cast<IntLanes>(no) & ~mask));
}

[[gnu::always_inline]] inline FloatLanes wrapOnce(FloatLanes x) noexcept {
    constexpr FloatLanes kOne{1.0f, 1.0f, 1.0f, 1.0f};
    return x - reinterpret_cast<FloatLanes>(reinterpret_cast<IntLanes>(kOne) & (x >= 1.0f));
}

// The polynomial residual of a step (Power 2) or a corner (Power 3) at phase x: 0 away from the
// edge, s t^k within dt of it (s = -1 just after the wrap, +1 just before).
template <int Power>
[[gnu::always_inline]] inline FloatLanes residual(FloatLanes x, FloatLanes dt) noexcept {
    constexpr FloatLanes kZero{};
    constexpr FloatLanes kMinus{-1.0f, -1.0f, -1.0f, -1.0f};
    constexpr FloatLanes kPlus{1.0f, 1.0f, 1.0f, 1.0f};
    const IntLanes before = x < dt;
    const IntLanes after = x > 1.0f - dt;
    const IntLanes edge = before | after;
    if (!Halvern::Dsp::anyLane(edge)) // most steps: no lane within dt of its edge, no division
        return kZero;
    const FloatLanes s = select(before, kMinus, select(after, kPlus, kZero));
    const FloatLanes t = (x - (1.0f + s) * 0.5f) / dt + s;
    FloatLanes r = s * t * t;
    if constexpr (Power == 3)
        r = r * t;
    return select(edge, r, kZero);
}

[[gnu::always_inline]] inline FloatLanes triangleShape(FloatLanes p, FloatLanes dt) noexcept {
    FloatLanes distance = p - 0.5f;
    distance = reinterpret_cast<FloatLanes>(reinterpret_cast<IntLanes>(distance) & 0x7FFFFFFF); // fabs
    return (4.0f * distance - 1.0f) +
           4.0f * dt * (residual<3>(wrapOnce(p + 0.5f), dt) - residual<3>(p, dt)) / 3.0f;
}

[[gnu::always_inline]] inline FloatLanes fatShape(FloatLanes p, FloatLanes triangle) noexcept {
    constexpr FloatLanes kFirstHalf{0.3f, 0.3f, 0.3f, 0.3f};
    constexpr FloatLanes kSecondHalf{-0.2f, -0.2f, -0.2f, -0.2f};
    return triangle + select(p < 0.5f, kFirstHalf, kSecondHalf) * (triangle * triangle - 1.0f);
}

[[gnu::always_inline]] inline FloatLanes rampShape(FloatLanes p, FloatLanes dt) noexcept {
    return (2.0f * p - 1.0f) - residual<2>(p, dt);
}

// Which lanes play which shape, and which shapes any playing lane needs (for a block).
struct ShapeMasks {
    IntLanes shape[6]{};
    IntLanes playing{};
    bool triangle = false, ramp = false, pulse = false;

    ShapeMasks(const MiniClone::OscillatorBank& bank, const float (&levels)[MiniClone::OscillatorBank::kLanes]) noexcept {
        for (int32_t k = 0; k < MiniClone::OscillatorBank::kLanes; ++k) {
            if (levels[k] == 0.0f)
                continue;
            playing[k] = -1;
            const int32_t kind = bank.shape[k] >= 0 && bank.shape[k] <= 4 ? bank.shape[k] : 5; // else a pulse
            shape[kind][k] = -1;
            triangle = triangle || kind <= 2;
            ramp = ramp || (kind >= 2 && kind <= 4);
            pulse = pulse || kind == 5;
        }
    }
};

// `sum` plus the level-weighted lanes' shapes at their phases (added in lane order); then the
// phases advance. `phase` holds the bank's phases for the block.
[[gnu::always_inline]] inline float stepSelected(FloatLanes& phase, FloatLanes width, FloatLanes increments, FloatLanes levels,
                        const ShapeMasks& masks, float sum) noexcept {
    constexpr FloatLanes kHalf{0.5f, 0.5f, 0.5f, 0.5f};
    constexpr FloatLanes kZero{};
    const FloatLanes dt = select(increments > 0.5f, kHalf, increments); // std::min(increment, 0.5)
    const FloatLanes p = phase;
    FloatLanes y = kZero;
    if (masks.triangle) {
        const FloatLanes triangle = triangleShape(p, dt);
        const FloatLanes fat = fatShape(p, triangle);
        y = select(masks.shape[0], triangle, y);
        y = select(masks.shape[1], fat, y);
        if (masks.ramp) {
            const FloatLanes ramp = rampShape(p, dt);
            y = select(masks.shape[2], ramp + width * (fat - ramp), y);
        }
    }
    if (masks.ramp) {
        const FloatLanes ramp = rampShape(p, dt);
        y = select(masks.shape[3], ramp, y);
        y = select(masks.shape[4], -ramp, y);
    }
    if (masks.pulse) {
        constexpr FloatLanes kPlus{1.0f, 1.0f, 1.0f, 1.0f};
        constexpr FloatLanes kMinus{-1.0f, -1.0f, -1.0f, -1.0f};
        const FloatLanes pulse = select(p < width, kPlus, kMinus) + residual<2>(p, dt) -
                                 residual<2>(wrapOnce(1.0f + p - width), dt);
        y = select(masks.shape[5], pulse, y);
    }
    const FloatLanes weighted = y * levels;
    sum += weighted[0];
    sum += weighted[1];
    sum += weighted[2];
    sum += weighted[3];
    phase = wrapOnce(p + dt);
    return sum;
}

} // namespace Dvk::Osc::TolvK

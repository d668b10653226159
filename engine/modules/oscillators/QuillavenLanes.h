#pragma once
// Dvk::Osc::Quillaven::GeneratorLanes: the generators of a voice's two oscillators stepped side
// by side in vectors, for the voice's render loop: one vector holds the saw and square
// generators of both (lanes: saw 1, square 1, saw 2, square 2), a second the two sine
// generators (lanes 0 and 1). Each lane does what stepOscillatorParts (QuillavenCore.h) does
// for its generator, operation for operation, so the samples are the same bit for bit:
// - the phase advances by the frequency offset, then the increment, and wraps into [-1, 1];
// - the shaper takes the wrapped sum of phase modulation, feedback state and phase;
// - the saw's feedback state follows c x y + (1 - c) x state, the square's
//   (1 - c) x state - c x y x y (one expression with per-lane factors: (c x y) x (b x y + a),
//   a = 1, b = 0 for a saw and a = 0, b = -1 for a square, exact in both);
// - a generator left out of the block (Part) yields 0 and keeps its feedback state.
// Oscillator 2 takes no modulation: its lanes' offsets are exact zeros.
//
// Threading: plain values owned by one voice (audio thread).

#include <cstdint>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/LaneMask.h"
#include "engine/modules/oscillators/QuillavenCore.h"

namespace Dvk::Osc::Quillaven {

using Halvern::Dsp::FloatLanes;
using Halvern::Dsp::IntLanes;

// wrapPhase on every lane (the same subtractions: a lane already inside subtracts 0). One test
// for both ends first: most steps leave every lane inside; the loops run only when a lane is
// outside.
[[gnu::always_inline]] inline FloatLanes wrapPhaseLanes(FloatLanes x) noexcept {
    const FloatLanes two{2.0f, 2.0f, 2.0f, 2.0f};
    if (!Halvern::Dsp::anyLane((x > 1.0f) | (x < -1.0f)))
        return x;
    for (IntLanes over = x > 1.0f; Halvern::Dsp::anyLane(over); over = x > 1.0f)
        x -= reinterpret_cast<FloatLanes>(reinterpret_cast<IntLanes>(two) & over);
    for (IntLanes under = x < -1.0f; Halvern::Dsp::anyLane(under); under = x < -1.0f)
        x += reinterpret_cast<FloatLanes>(reinterpret_cast<IntLanes>(two) & under);
    return x;
}

[[gnu::always_inline]] inline FloatLanes maskLanes(FloatLanes x, IntLanes mask) noexcept {
    return reinterpret_cast<FloatLanes>(reinterpret_cast<IntLanes>(x) & mask);
}

[[gnu::always_inline]] inline FloatLanes selectLanes(IntLanes mask, FloatLanes yes, FloatLanes no) noexcept {
    return reinterpret_cast<FloatLanes>((reinterpret_cast<IntLanes>(yes) & mask) |
                                        (reinterpret_cast<IntLanes>(no) & ~mask));
}

template <bool Hiq>
[[gnu::always_inline]] inline FloatLanes shapeLanes(FloatLanes x) noexcept {
    if constexpr (Hiq) {
        const FloatLanes x2 = x * x;
        return kShaperK * (x + (0.5f * x2 - 1.5f) * x2 * x);
    } else {
        return kShaperK * (1.0f - x * x) * x;
    }
}

struct GeneratorLanes {
    FloatLanes phase{};    // saw 1, square 1, saw 2, square 2
    FloatLanes feedback{}; // their feedback states
    FloatLanes sinePhase{}; // sine 1, sine 2, -, -

    // Which lanes step: the parts of oscillator 1 and 2 (Part masks).
    IntLanes active{};
    IntLanes sineActive{};
    bool anySine = false; // whether a sine lane steps (otherwise the sines are 0 without a shape)

    void load(const OscillatorState& a, const OscillatorState& b, unsigned partsA, unsigned partsB) noexcept {
        phase = FloatLanes{a.saw.phase, a.square.phase, b.saw.phase, b.square.phase};
        feedback = FloatLanes{a.saw.feedback, a.square.feedback, b.saw.feedback, b.square.feedback};
        sinePhase = FloatLanes{a.sine.phase, b.sine.phase, 0.0f, 0.0f};
        const auto on = [](unsigned parts, unsigned part) { return (parts & part) != 0 ? -1 : 0; };
        active = IntLanes{on(partsA, kSawPart), on(partsA, kSquarePart), on(partsB, kSawPart), on(partsB, kSquarePart)};
        sineActive = IntLanes{on(partsA, kSinePart), on(partsB, kSinePart), 0, 0};
        anySine = ((partsA | partsB) & kSinePart) != 0;
    }
    // Writes phases, feedback states and the last increments back (the sines' feedback is 0).
    void store(OscillatorState& a, OscillatorState& b, FloatLanes increment, FloatLanes sineIncrement) const noexcept {
        a.saw.phase = phase[0];
        a.square.phase = phase[1];
        b.saw.phase = phase[2];
        b.square.phase = phase[3];
        a.saw.feedback = feedback[0];
        a.square.feedback = feedback[1];
        b.saw.feedback = feedback[2];
        b.square.feedback = feedback[3];
        a.sine.phase = sinePhase[0];
        b.sine.phase = sinePhase[1];
        a.saw.increment = increment[0];
        a.square.increment = increment[1];
        b.saw.increment = increment[2];
        b.square.increment = increment[3];
        a.sine.increment = sineIncrement[0];
        b.sine.increment = sineIncrement[1];
    }

    // One step. `increment` and `sineIncrement` as setIncrement gives them per lane;
    // `offset` / `modulation` the frequency offset and phase modulation per lane (exact zeros on
    // oscillator 2's lanes); `c` the feedback coefficient. `sines` receives the sine values.
    template <bool Hiq>
    [[gnu::always_inline]] FloatLanes step(FloatLanes increment, FloatLanes sineIncrement, FloatLanes offset,
                                           FloatLanes modulation, FloatLanes sineOffset, FloatLanes sineModulation,
                                           float c, FloatLanes& sines) noexcept {
        constexpr FloatLanes kA{1.0f, 0.0f, 1.0f, 0.0f};
        constexpr FloatLanes kB{0.0f, -1.0f, 0.0f, -1.0f};
        constexpr FloatLanes kZero{};
        sinePhase = wrapPhaseLanes(sinePhase + sineOffset + sineIncrement);
        sines = anySine ? maskLanes(shapeLanes<Hiq>(wrapPhaseLanes(kZero + sineModulation + sinePhase)), sineActive)
                        : kZero;

        phase = wrapPhaseLanes(phase + offset + increment);
        const FloatLanes y = maskLanes(shapeLanes<Hiq>(wrapPhaseLanes(modulation + feedback + phase)), active);
        const FloatLanes next = (1.0f - c) * feedback + (c * y) * (kB * y + kA);
        feedback = selectLanes(active, next, feedback);
        return y;
    }
};

} // namespace Dvk::Osc::Quillaven

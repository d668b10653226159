/*
 * Renders four operators that modulate each other's phase, one per vector lane, and mixes them
 * onto three buses. Each sample takes the operators' previous outputs through the modulation
 * matrix, shapes and smooths the result, adds it to the running phases and evaluates the waveform.
 * While `moving` is set the settings approach their targets sample by sample; fm6JumpToTargets or
 * fm6EndControlPeriod clears it, and fm6Run then takes a faster path. fm6EndControlPeriod also
 * wraps the phases, so it must be called regularly.
 */
#include "dsp/instruments/fm6/Fm6Operators.h"

#include "dsp/core/kernels/VSimd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z::FM6 {

namespace {

using Lanes = Halvern::Dsp::VSimd<float, 4>;

Lanes fm6Load(const float* p) noexcept {
    return Lanes::load(p);
}

// Fractional part of positive lanes (the callers keep their arguments above 0).
Lanes fm6Frac(Lanes x) noexcept {
    // Converting to int and back cuts off the fraction, which equals floor only for positive
    // values that fit an int.
    typedef int IntLanes __attribute__((vector_size(16)));
    const Lanes whole =
        Lanes::fromNative(__builtin_convertvector(__builtin_convertvector(x.v, IntLanes), Halvern::Dsp::FloatLanes));
    const Lanes f = x - whole;
    // Lifts a negative remainder into range, so -0.25 gives 0.75 as the scalar form does.
    return Halvern::Dsp::selectLess(f, Lanes(0.0f), f + Lanes(1.0f), f);
}

float fm6FracScalar(float x) noexcept {
    return x - std::floor(x);
}

void fm6Approach(float* value, const float* target, float share) noexcept {
    const Lanes v = fm6Load(value);
    (v + (fm6Load(target) - v) * Lanes(share)).store(value);
}

// True when `value` is within 1e-6 of `target` in every lane (and then set to it).
bool fm6Snap(float* value, const float* target) noexcept {
    bool arrived = true;
    for (int i = 0; i < Fm6Operators::kLanes; ++i) {
        // Lanes snap one by one, even while others are still on their way. Without this an
        // exponential approach could hover near its target and keep `moving` set.
        if (std::fabs(target[i] - value[i]) < 1e-6f)
            value[i] = target[i];
        else
            arrived = false;
    }
    return arrived;
}

} // namespace

// A cubic S-shaped cycle over phase p, repeated r times per period when r is 1 or more, and
// squeezed by q into the first 1/q of each repeat, with silence after it. For p = 0.25, r = 1 and
// q = 1, v is -0.5, the wave -0.375 and the result about -0.352.
float fm6Waveform(float p, float r, float q) noexcept {
    const float t = r * p;
    const float u = (r < 1.0f ? p : fm6FracScalar(t)) * q;
    const float v = 2.0f * u - 1.0f;
    const float wave = u < 1.0f ? (1.0f - v * v) * v : 0.0f;
    // For r of 1 or more the window is 1 - p^2 and reaches 0 at the end of the period, which hides
    // the cut when r is not whole. Below 1 it is 1 - r p^2, so r = 0 leaves the wave as it is.
    const float window = 1.0f - (r < 1.0f ? t : p) * p;
    return wave * window;
}

// Adapts the smoothing share to the rate. At 44100 c2 is 0, so filtering 0 gives 0 and filtering 1
// gives 0.75; at 88200 the same settings give about 0.167 and 0.854.
float fm6FmSmoothing(float filtering, float rate) noexcept {
    const float c1 = 44100.0f / rate;
    const float c2 = 4.0f / (rate / 44100.0f + 1.0f) - 2.0f * 44100.0f / rate;
    const float u = 1.0f - 0.75f * filtering;
    return 1.0f - (c1 + c2 * u) * u;
}

// Skips the glide from old settings. Phases, smoothed inputs and last outputs are left alone.
void fm6JumpToTargets(Fm6Operators& ops) noexcept {
    for (int i = 0; i < Fm6Operators::kLanes; ++i) {
        ops.increment[i] = ops.incrementTarget[i];
        ops.level[i] = ops.levelTarget[i];
        ops.pulse[i] = ops.pulseTarget[i];
        ops.formant[i] = ops.formantTarget[i];
        for (int k = 0; k < 3; ++k)
            ops.mix[k][i] = ops.mixTarget[k][i];
    }
    ops.fmScale = ops.fmScaleTarget;
    ops.moving = false;
}

void fm6EndControlPeriod(Fm6Operators& ops) noexcept {
    bool arrived = fm6Snap(ops.increment, ops.incrementTarget);
    // The snap stands before the && so that it runs even when an earlier setting has not arrived;
    // the other way round, later settings would be skipped.
    arrived = fm6Snap(ops.level, ops.levelTarget) && arrived;
    arrived = fm6Snap(ops.pulse, ops.pulseTarget) && arrived;
    arrived = fm6Snap(ops.formant, ops.formantTarget) && arrived;
    for (int k = 0; k < 3; ++k)
        arrived = fm6Snap(ops.mix[k], ops.mixTarget[k]) && arrived;
    if (std::fabs(ops.fmScaleTarget - ops.fmScale) < 1e-6f)
        ops.fmScale = ops.fmScaleTarget;
    else
        arrived = false;
    // A target changed since the last call is normally too far away to snap, so this also turns
    // `moving` back on.
    ops.moving = !arrived;
    // The phases only grow between these calls. Wrapping them keeps their float precision and
    // keeps fm6Frac within the int range.
    for (float& p : ops.phase)
        p = fm6FracScalar(p);
}

void fm6Step(Fm6Operators& ops, const float* envelope, float glide, float* bus) noexcept {
    if (ops.moving) {
        ops.fmScale += (ops.fmScaleTarget - ops.fmScale) * ops.approach;
        fm6Approach(ops.increment, ops.incrementTarget, ops.approach);
        fm6Approach(ops.level, ops.levelTarget, ops.approach);
        fm6Approach(ops.pulse, ops.pulseTarget, ops.approach);
        fm6Approach(ops.formant, ops.formantTarget, ops.approach);
        for (int k = 0; k < 3; ++k)
            fm6Approach(ops.mix[k], ops.mixTarget[k], ops.approach);
    }
    // column[j] holds what operator j sends to each of the four. The outputs are those of the
    // previous sample, so self-modulation and cross-modulation are both one sample late and
    // operator order does not matter.
    Lanes x = Lanes(ops.output[0]) * fm6Load(ops.column[0]);
    for (int j = 1; j < Fm6Operators::kLanes; ++j)
        x += Lanes(ops.output[j]) * fm6Load(ops.column[j]);
    x *= Lanes(ops.fmScale);
    // Bends the input between x at shaping 0 and x^2 at shaping 1; the values 0 and 1 stay where
    // they are.
    const Lanes shaped = x + fm6Load(ops.shaping) * x * (x - Lanes(1.0f));
    // One-pole smoothing: 0 passes the shaped value straight on, values nearer 1 hold more of the
    // last input.
    const Lanes input = shaped + fm6Load(ops.smoothing) * (fm6Load(ops.input) - shaped);
    input.store(ops.input);

    const Lanes phase = fm6Load(ops.phase) + fm6Load(ops.increment) * Lanes(glide);
    phase.store(ops.phase);
    // Adding a whole number leaves the fraction unchanged but lifts negative modulation above 0,
    // as fm6Frac needs.
    const Lanes p = fm6Frac(input + Lanes(16.0f) + phase);
    const Lanes r = fm6Load(ops.formant);
    const Lanes t = r * p;
    // Both choices are computed and one is picked per lane, so operators on either side of r = 1
    // can share a vector.
    const Lanes u = Halvern::Dsp::selectLess(r, Lanes(1.0f), p, fm6Frac(t)) * fm6Load(ops.pulse);
    const Lanes v = Lanes(2.0f) * u - Lanes(1.0f);
    const Lanes wave = Halvern::Dsp::selectLess(u, Lanes(1.0f), (Lanes(1.0f) - v * v) * v, Lanes(0.0f));
    const Lanes window = Lanes(1.0f) - Halvern::Dsp::selectLess(r, Lanes(1.0f), t, p) * p;
    const Lanes out = wave * window * fm6Load(ops.level) * fm6Load(envelope);
    out.store(ops.output);
    for (int k = 0; k < 3; ++k) {
        const Lanes m = out * fm6Load(ops.mix[k]);
        // The pairwise grouping is repeated in fm6BusQuad and the reference; another order would
        // round differently.
        bus[k] = (m[0] + m[1]) + (m[2] + m[3]);
    }
}

namespace {

// Lanes of two vectors picked by constant indices (0-3: a's, 4-7: b's).
template <int I0, int I1, int I2, int I3>
Lanes fm6Shuffle(Lanes a, Lanes b) noexcept {
    return Lanes::fromNative(__builtin_shufflevector(a.v, b.v, I0, I1, I2, I3));
}

// The three bus values of four samples from their operator outputs (`out` row n: sample n's
// four operators): the rows turned into columns, then for each lane the same sums as fm6Step.
void fm6BusQuad(const float (*out)[4], const Fm6Operators& ops, float* const* bus, int n) noexcept {
    const Lanes r0 = Lanes::load(out[n]), r1 = Lanes::load(out[n + 1]);
    const Lanes r2 = Lanes::load(out[n + 2]), r3 = Lanes::load(out[n + 3]);
    const Lanes t0 = fm6Shuffle<0, 4, 1, 5>(r0, r1);
    const Lanes t1 = fm6Shuffle<0, 4, 1, 5>(r2, r3);
    const Lanes t2 = fm6Shuffle<2, 6, 3, 7>(r0, r1);
    const Lanes t3 = fm6Shuffle<2, 6, 3, 7>(r2, r3);
    const Lanes op[4] = {fm6Shuffle<0, 1, 4, 5>(t0, t1), fm6Shuffle<2, 3, 6, 7>(t0, t1),
                         fm6Shuffle<0, 1, 4, 5>(t2, t3), fm6Shuffle<2, 3, 6, 7>(t2, t3)};
    for (int k = 0; k < 3; ++k) {
        const float* m = ops.mix[k];
        const Lanes sum =
            (op[0] * Lanes(m[0]) + op[1] * Lanes(m[1])) + (op[2] * Lanes(m[2]) + op[3] * Lanes(m[3]));
        // A byte copy, so the bus position needs no vector alignment.
        std::memcpy(bus[k] + n, &sum.v, sizeof sum.v);
    }
}

} // namespace

void fm6Run(Fm6Operators& ops, const float (*envelopes)[4], float glide, float* const* bus, int count) noexcept {
    // Moving settings differ from sample to sample, so this path goes through fm6Step and its
    // loads and stores.
    if (ops.moving) {
        for (int n = 0; n < count; ++n) {
            float values[3];
            fm6Step(ops, envelopes[n], glide, values);
            for (int k = 0; k < 3; ++k)
                bus[k][n] = values[k];
        }
        return;
    }
    // Nothing moves: the settings are read once, and the outputs kept for the bus sums.
    const Lanes column[4] = {fm6Load(ops.column[0]), fm6Load(ops.column[1]), fm6Load(ops.column[2]),
                             fm6Load(ops.column[3])};
    const Lanes fmScale(ops.fmScale), shaping = fm6Load(ops.shaping), smoothing = fm6Load(ops.smoothing);
    // The increment is constant here, so its product with glide, which fm6Step forms per sample,
    // is taken once.
    const Lanes step = fm6Load(ops.increment) * Lanes(glide);
    const Lanes r = fm6Load(ops.formant), pulse = fm6Load(ops.pulse), level = fm6Load(ops.level);
    Lanes input = fm6Load(ops.input), phase = fm6Load(ops.phase), out = fm6Load(ops.output);
    // Fixed scratch space on the stack. Longer runs go in blocks: 70 samples make one of 64 and
    // one of 6.
    alignas(16) float outputs[64][4];
    for (int start = 0; start < count; start += 64) {
        const int length = std::min(64, count - start);
        for (int n = 0; n < length; ++n) {
            Lanes x = Lanes(out[0]) * column[0];
            for (int j = 1; j < Fm6Operators::kLanes; ++j)
                x += Lanes(out[j]) * column[j];
            x *= fmScale;
            const Lanes shaped = x + shaping * x * (x - Lanes(1.0f));
            // Input, phase and output depend on the sample before, so this loop runs in order;
            // only the bus sums can be done four samples at a time.
            input = shaped + smoothing * (input - shaped);
            phase = phase + step;
            const Lanes p = fm6Frac(input + Lanes(16.0f) + phase);
            const Lanes t = r * p;
            const Lanes u = Halvern::Dsp::selectLess(r, Lanes(1.0f), p, fm6Frac(t)) * pulse;
            const Lanes v = Lanes(2.0f) * u - Lanes(1.0f);
            const Lanes wave = Halvern::Dsp::selectLess(u, Lanes(1.0f), (Lanes(1.0f) - v * v) * v, Lanes(0.0f));
            const Lanes window = Lanes(1.0f) - Halvern::Dsp::selectLess(r, Lanes(1.0f), t, p) * p;
            out = wave * window * level * fm6Load(envelopes[start + n]);
            out.store(outputs[n]);
        }
        float* const at[3] = {bus[0] + start, bus[1] + start, bus[2] + start};
        int n = 0;
        for (; n + 4 <= length; n += 4)
            fm6BusQuad(outputs, ops, at, n);
        // The last one to three samples of a block, summed as in fm6Step.
        for (; n < length; ++n)
            for (int k = 0; k < 3; ++k) {
                const Lanes m = fm6Load(outputs[n]) * fm6Load(ops.mix[k]);
                at[k][n] = (m[0] + m[1]) + (m[2] + m[3]);
            }
    }
    // Only these three change while nothing moves. Without the stores the next call would repeat
    // old phases and feedback.
    input.store(ops.input);
    phase.store(ops.phase);
    out.store(ops.output);
}

void fm6StepReference(Fm6Operators& ops, const float* envelope, float glide, float* bus) noexcept {
    constexpr int n = Fm6Operators::kLanes;
    if (ops.moving) {
        ops.fmScale += (ops.fmScaleTarget - ops.fmScale) * ops.approach;
        for (int i = 0; i < n; ++i) {
            ops.increment[i] += (ops.incrementTarget[i] - ops.increment[i]) * ops.approach;
            ops.level[i] += (ops.levelTarget[i] - ops.level[i]) * ops.approach;
            ops.pulse[i] += (ops.pulseTarget[i] - ops.pulse[i]) * ops.approach;
            ops.formant[i] += (ops.formantTarget[i] - ops.formant[i]) * ops.approach;
            for (int k = 0; k < 3; ++k)
                ops.mix[k][i] += (ops.mixTarget[k][i] - ops.mix[k][i]) * ops.approach;
        }
    }
    // A copy is needed because the loop below overwrites ops.output operator by operator, and
    // later operators must still see the last sample's values.
    float previous[n];
    for (int i = 0; i < n; ++i)
        previous[i] = ops.output[i];
    for (int k = 0; k < 3; ++k)
        bus[k] = 0.0f;
    float out[n];
    for (int i = 0; i < n; ++i) {
        float x = 0.0f;
        for (int j = 0; j < n; ++j)
            x += previous[j] * ops.column[j][i];
        x *= ops.fmScale;
        const float shaped = x + ops.shaping[i] * x * (x - 1.0f);
        ops.input[i] = shaped + ops.smoothing[i] * (ops.input[i] - shaped);
        ops.phase[i] += ops.increment[i] * glide;
        const float p = fm6FracScalar(ops.input[i] + 16.0f + ops.phase[i]);
        out[i] = fm6Waveform(p, ops.formant[i], ops.pulse[i]) * ops.level[i] * envelope[i];
        ops.output[i] = out[i];
    }
    // Keeps the grouping of the vector sum so that both forms round alike.
    for (int k = 0; k < 3; ++k)
        bus[k] = (out[0] * ops.mix[k][0] + out[1] * ops.mix[k][1]) + (out[2] * ops.mix[k][2] + out[3] * ops.mix[k][3]);
}

} // namespace Vantor::Q6Z::FM6

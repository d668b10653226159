#include "dsp/instruments/obsynth/OBSynthOscillatorBank.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::OBSynth {

namespace {

using Halvern::Dsp::FloatLanes;
typedef int32_t ObIntLanes __attribute__((vector_size(16)));

// 1.0 where the mask holds, else 0.0 (the mask's bits keep those of 1.0f).
inline FloatLanes obOnes(ObIntLanes mask) noexcept {
    return reinterpret_cast<FloatLanes>(mask & 0x3F800000);
}

inline FloatLanes obMin(FloatLanes a, float b) noexcept {
    const FloatLanes m = obOnes(a > b);
    return a - m * (a - b);
}

// A zero step (a zero increment, or a sync wrap at the very end of a sample) would divide by
// zero: it is taken as 1e-7, which leaves every other result unchanged.
inline FloatLanes obSaw(FloatLanes phi, FloatLanes step) noexcept {
    const FloatLanes dt = step + obOnes(step < 1e-7f) * (1e-7f - step);
    const FloatLanes below = obOnes(phi < dt);
    const FloatLanes above = obOnes(phi > 1.0f - dt) * (1.0f - below);
    const FloatLanes s = above - below;
    const FloatLanes b = (phi - (s + 1.0f) * 0.5f) / dt + s;
    return s * b * b + 1.0f - 2.0f * phi;
}

inline FloatLanes obWrap(FloatLanes u) noexcept {
    return u - obOnes(u >= 1.0f);
}

} // namespace

namespace {

// One oscillator's step for every lane (step dt, phase u): updates its triangle, answers its output.
inline FloatLanes obLaneStep(FloatLanes dt, FloatLanes u, FloatLanes& triangle, FloatLanes offset, FloatLanes width,
                             FloatLanes z) noexcept {
    const FloatLanes shifted = u + offset + 16.0f;
    const FloatLanes x = shifted - __builtin_convertvector(__builtin_convertvector(shifted, ObIntLanes), FloatLanes);
    const FloatLanes y = obWrap(x + width);
    const FloatLanes sawX = obSaw(x, dt);
    const FloatLanes pulse = obSaw(y, dt) - sawX;
    triangle = (1.0f - dt) * triangle + dt * pulse;
    const FloatLanes lower = (sawX + 4.0f * triangle) * (2.0f * z) - 4.0f * triangle;
    const FloatLanes upper = (sawX - 0.8f * pulse) * (1.0f - 2.0f * z) + sawX;
    const FloatLanes useLower = obOnes(z < 0.5f);
    return useLower * lower + (1.0f - useLower) * upper;
}

} // namespace

void OBSynthOscillatorBank::process(const OBSynthOscillatorInputs& in, FloatLanes* out) noexcept {
    // Without sync, or in the lanes whose oscillator 2 does not wrap: one step.
    const ObIntLanes plain = phase[1] + in.increment[1] < 1.0f;
    const bool anyWrap = in.sync && (plain[0] == 0 || plain[1] == 0 || plain[2] == 0 || plain[3] == 0);
    FloatLanes plainPhase[3], plainTriangle[3], plainOut[3];
    for (int j = 0; j < 3; ++j) {
        const FloatLanes dt = obMin(in.increment[j], 0.5f);
        plainTriangle[j] = triangle[j];
        plainOut[j] = obLaneStep(dt, phase[j], plainTriangle[j], in.phaseOffset[j], in.width[j], in.shape[j]);
        plainPhase[j] = obWrap(phase[j] + dt);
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
    const FloatLanes beta = (1.0f - phase[1]) / in.increment[1];
    FloatLanes dt1[3], out1[3], syncTriangle[3];
    for (int j = 0; j < 3; ++j) {
        dt1[j] = obMin(beta * in.increment[j], 0.5f);
        syncTriangle[j] = triangle[j];
        out1[j] = obLaneStep(dt1[j], phase[j], syncTriangle[j], in.phaseOffset[j], in.width[j], in.shape[j]);
    }
    const FloatLanes zero{0.0f, 0.0f, 0.0f, 0.0f};
    const FloatLanes restarted[3] = {zero, obWrap(phase[1] + dt1[1]), zero};
    for (int j = 0; j < 3; ++j) {
        const FloatLanes dt2 = obMin((1.0f - beta) * in.increment[j], 0.5f);
        const FloatLanes out2 =
            obLaneStep(dt2, restarted[j], syncTriangle[j], in.phaseOffset[j], in.width[j], in.shape[j]);
        const FloatLanes syncPhase = obWrap(restarted[j] + dt2);
        const FloatLanes syncOut = (out1[j] - out2) * beta + out2;
        phase[j] = plain != 0 ? plainPhase[j] : syncPhase;
        triangle[j] = plain != 0 ? plainTriangle[j] : syncTriangle[j];
        out[j] = plain != 0 ? plainOut[j] : syncOut;
    }
}

FloatLanes OBSynthVoiceOscillators::process(FloatLanes increment, FloatLanes shape, FloatLanes width, FloatLanes offset,
                                            bool sync) noexcept {
    const float inc1 = increment[1];
    if (!sync || phase[1] + inc1 < 1.0f) {
        const FloatLanes dt = obMin(increment, 0.5f);
        const FloatLanes out = obLaneStep(dt, phase, triangle, offset, width, shape);
        phase = obWrap(phase + dt);
        return out;
    }
    // Hard sync: oscillator 2 wraps after the part beta of the sample; 1 and the sub restart.
    const float beta = (1.0f - phase[1]) / inc1;
    const FloatLanes dt1 = obMin(beta * increment, 0.5f);
    const FloatLanes out1 = obLaneStep(dt1, phase, triangle, offset, width, shape);
    float restarted1 = phase[1] + dt1[1];
    if (restarted1 >= 1.0f)
        restarted1 -= 1.0f;
    const FloatLanes restarted{0.0f, restarted1, 0.0f, 0.0f};
    const FloatLanes dt2 = obMin((1.0f - beta) * increment, 0.5f);
    const FloatLanes out2 = obLaneStep(dt2, restarted, triangle, offset, width, shape);
    phase = obWrap(restarted + dt2);
    return (out1 - out2) * beta + out2;
}

float OBSynthOscillatorBankReference::saw(float phi, float step) noexcept {
    const float dt = step < 1e-7f ? 1e-7f : step;
    float s = 0.0f;
    if (phi < dt)
        s = -1.0f;
    else if (phi > 1.0f - dt)
        s = 1.0f;
    const float b = (phi - (s + 1.0f) * 0.5f) / dt + s;
    return s * b * b + 1.0f - 2.0f * phi;
}

float OBSynthOscillatorBankReference::laneStep(int lane, float dt, float u, float z, float v, float o) noexcept {
    const float shifted = u + o + 16.0f;
    const float x = shifted - static_cast<float>(static_cast<int32_t>(shifted));
    float y = x + v;
    if (y >= 1.0f)
        y -= 1.0f;
    const float sawX = saw(x, dt);
    const float pulse = saw(y, dt) - sawX;
    float& t = triangle[lane];
    t = (1.0f - dt) * t + dt * pulse;
    if (z < 0.5f)
        return (sawX + 4.0f * t) * (2.0f * z) - 4.0f * t;
    return (sawX - 0.8f * pulse) * (1.0f - 2.0f * z) + sawX;
}

void OBSynthOscillatorBankReference::process(const float inc[4], const float z[4], const float v[4], const float o[4],
                                             bool sync, float out[4]) noexcept {
    auto wrap = [](float u) { return u >= 1.0f ? u - 1.0f : u; };
    if (!sync || phase[1] + inc[1] < 1.0f) {
        for (int k = 0; k < 4; ++k) {
            const float dt = std::min(inc[k], 0.5f);
            out[k] = laneStep(k, dt, phase[k], z[k], v[k], o[k]);
            phase[k] = wrap(phase[k] + dt);
        }
        return;
    }
    const float beta = (1.0f - phase[1]) / inc[1];
    float dt1[4], out1[4], restarted[4];
    for (int k = 0; k < 4; ++k) {
        dt1[k] = std::min(beta * inc[k], 0.5f);
        out1[k] = laneStep(k, dt1[k], phase[k], z[k], v[k], o[k]);
    }
    restarted[0] = restarted[2] = restarted[3] = 0.0f;
    restarted[1] = wrap(phase[1] + dt1[1]);
    for (int k = 0; k < 4; ++k) {
        const float dt2 = std::min((1.0f - beta) * inc[k], 0.5f);
        const float out2 = laneStep(k, dt2, restarted[k], z[k], v[k], o[k]);
        phase[k] = wrap(restarted[k] + dt2);
        out[k] = (out1[k] - out2) * beta + out2;
    }
}

} // namespace Vantor::Q6Z::OBSynth

/*
 * Advances band-limited oscillators by one voice sample: several voices in vectors, one voice in
 * one vector, or one voice in scalars. The single-voice forms compute each lane once and move its
 * phase on, unless sync is on and oscillator 2 wraps; then they compute the parts before and after
 * the restart and blend them. Phase and triangle carry over between calls, so calls must follow
 * sample order.
 */
#include "dsp/instruments/obsynth/OBSynthOscillatorBank.h"

#include "dsp/instruments/obsynth/OBSynthOscillatorLanes.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::OBSynth {

namespace {

using Halvern::Dsp::FloatLanes;
namespace L = OscillatorLanes;

} // namespace

void OBSynthOscillatorBank::process(const OBSynthOscillatorInputs& in, FloatLanes* out) noexcept {
    L::bankStep<FloatLanes>(in.increment, in.shape, in.width, in.phaseOffset, in.sync, phase, triangle, out);
}

FloatLanes OBSynthVoiceOscillators::process(FloatLanes increment, FloatLanes shape, FloatLanes width, FloatLanes offset,
                                            bool sync) noexcept {
    const float inc1 = increment[1];
    if (!sync || phase[1] + inc1 < 1.0f) {
        const FloatLanes dt = L::minimum<FloatLanes>(increment, 0.5f);
        const FloatLanes out = L::laneStep<FloatLanes>(dt, phase, triangle, offset, width, shape);
        phase = L::wrap<FloatLanes>(phase + dt);
        return out;
    }
    // Hard sync: oscillator 2 wraps after the part beta of the sample; 1 and the sub restart.
    const float beta = (1.0f - phase[1]) / inc1;
    const FloatLanes dt1 = L::minimum<FloatLanes>(beta * increment, 0.5f);
    const FloatLanes out1 = L::laneStep<FloatLanes>(dt1, phase, triangle, offset, width, shape);
    // Not simply 0: the clamp can stop oscillator 2 short of its wrap. Phase 0.3 with increment
    // 0.8 asks for 0.7, gets 0.5 and stays at 0.8.
    float restarted1 = phase[1] + dt1[1];
    if (restarted1 >= 1.0f)
        restarted1 -= 1.0f;
    const FloatLanes restarted{0.0f, restarted1, 0.0f, 0.0f};
    const FloatLanes dt2 = L::minimum<FloatLanes>((1.0f - beta) * increment, 0.5f);
    const FloatLanes out2 = L::laneStep<FloatLanes>(dt2, restarted, triangle, offset, width, shape);
    phase = L::wrap<FloatLanes>(restarted + dt2);
    // Weights each part by its share of the sample: beta x out1 + (1 - beta) x out2.
    return (out1 - out2) * beta + out2;
}

float OBSynthOscillatorBankReference::saw(float phi, float step) noexcept {
    // The floor keeps the division by dt below finite for a stopped oscillator.
    const float dt = step < 1e-7f ? 1e-7f : step;
    float s = 0.0f;
    if (phi < dt)
        s = -1.0f;
    else if (phi > 1.0f - dt)
        s = 1.0f;
    // Away from the jump s is 0 and b drops out. Beside it, the correction brings both sides to 0
    // at the wrap and fades out one step away.
    const float b = (phi - (s + 1.0f) * 0.5f) / dt + s;
    return s * b * b + 1.0f - 2.0f * phi;
}

float OBSynthOscillatorBankReference::laneStep(int lane, float dt, float u, float z, float v, float o) noexcept {
    // Adding 16 keeps the sum positive for offsets above -16, so truncation acts as floor: 0.2 -
    // 0.5 gives 15.7, then 0.7.
    const float shifted = u + o + 16.0f;
    const float x = shifted - static_cast<float>(static_cast<int32_t>(shifted));
    float y = x + v;
    if (y >= 1.0f)
        y -= 1.0f;
    const float sawX = saw(x, dt);
    const float pulse = saw(y, dt) - sawX;
    float& t = triangle[lane];
    // Integrated at every shape, so the triangle state is current when z moves below 0.5.
    t = (1.0f - dt) * t + dt * pulse;
    // Both branches give sawX at z = 0.5, so the morph has no step there.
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
        // The triangle already holds the first part's integration, so this must run after the loop
        // above.
        const float out2 = laneStep(k, dt2, restarted[k], z[k], v[k], o[k]);
        phase[k] = wrap(restarted[k] + dt2);
        out[k] = (out1[k] - out2) * beta + out2;
    }
}

} // namespace Vantor::Q6Z::OBSynth

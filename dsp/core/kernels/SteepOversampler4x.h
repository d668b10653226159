#pragma once
// Halvern::Dsp::SteepOversampler4x: raises one channel to four times its rate and brings it back
// down around a per-sample nonlinearity, through a steep linear-phase low-pass each way, so that
// what the nonlinearity makes above half the stream's rate is removed before it could fold back,
// and what it makes above twice the stream's rate (where a curve's corner keeps raising
// harmonics) folds only from there. The low-pass is a Kaiser-windowed sinc of kTaps taps at the
// quadrupled rate with the band of SteepOversampler2x in stream terms: flat to 0.38 of the
// stream's rate, 67 dB down from 0.52 of it. Each of its four phases sums to exactly one
// quarter, so a constant passes unchanged. Up and down together delay by kLatency samples of
// the stream, as SteepOversampler2x does.
//
// Use per stream sample: up(x, v); v'[i] = f(v[i]) for each of the kFactor values; y = down(v').
//
// Threading: plain values; owned by one effect channel, used by one thread at a time. The
// coefficients are made during static initialisation.

#include <cstdint>

namespace Halvern::Dsp {

class SteepOversampler4x {
public:
    static constexpr int32_t kFactor = 4;
    static constexpr int32_t kTaps = 129;
    // Stream samples from an input to its output through up and down.
    static constexpr int32_t kLatency = (kTaps - 1) / kFactor;
    // Taps of each up phase (the first has kPhaseTaps, the others a zero as their oldest).
    static constexpr int32_t kPhaseTaps = (kTaps + kFactor - 1) / kFactor;

    // Histories as if `input` had always come in and `output` (the nonlinearity's answer to it)
    // always gone through.
    void settle(float input, float output) noexcept;
    // One stream sample in; the kFactor quadrupled-rate samples out, oldest first.
    void up(float x, float (&values)[kFactor]) noexcept;
    // The kFactor quadrupled-rate samples in, oldest first; one stream sample out.
    float down(const float (&values)[kFactor]) noexcept;

private:
    static constexpr int32_t kInputRing = 64;  // a power of two above kPhaseTaps
    static constexpr int32_t kValueRing = 256; // a power of two above kTaps

    void push(float value) noexcept;

    // Each value twice, at i and i + the ring's size, so that a whole window lies side by side.
    float inputs[2 * kInputRing] = {};
    float values[2 * kValueRing] = {};
    int32_t inputPosition = 0, valuePosition = 0; // the newest of each
};

} // namespace Halvern::Dsp

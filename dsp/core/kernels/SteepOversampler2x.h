#pragma once
// Halvern::Dsp::SteepOversampler2x: raises one channel to twice its rate and brings it back down
// around a per-sample nonlinearity, through a steep linear-phase low-pass each way, so that what
// the nonlinearity makes above half the stream's rate is removed before it could fold back.
// The low-pass is a Kaiser-windowed sinc of kTaps taps at the doubled rate, 67 dB down from 0.26
// of the doubled rate and flat within 0.01 dB to 0.19 (at 48 kHz: passing 18 kHz, stopping from
// 25 kHz, where C8's sixth harmonic lies). Each of its two phases sums to exactly one half, so a
// constant passes unchanged. Up and down together delay by kLatency samples of the stream.
//
// Use per stream sample: up(x, a, b); a' = f(a); b' = f(b); y = down(a', b').
//
// Threading: plain values; owned by one effect channel, used by one thread at a time. The
// coefficients are made during static initialisation.

#include <cstdint>

namespace Halvern::Dsp {

class SteepOversampler2x {
public:
    static constexpr int32_t kTaps = 65;
    // Stream samples from an input to its output through up and down.
    static constexpr int32_t kLatency = (kTaps - 1) / 2;

    // Histories as if `input` had always come in and `output` (the nonlinearity's answer to it)
    // always gone through.
    void settle(float input, float output) noexcept;
    // One stream sample in; the older and the newer doubled-rate sample out.
    void up(float x, float& older, float& newer) noexcept;
    // The older and the newer doubled-rate sample in; one stream sample out.
    float down(float older, float newer) noexcept;

private:
    static constexpr int32_t kUpTaps = (kTaps + 1) / 2; // the even phase; the odd one has one less
    static constexpr int32_t kRing = 64;                // a power of two above kTaps / 2 + 1

    // Each value twice, at i and i + kRing, so that the last kTaps / 2 + 1 lie side by side.
    float inputs[2 * kRing] = {};      // stream inputs
    float evenValues[2 * kRing] = {};  // the older doubled-rate value of each pair
    float oddValues[2 * kRing] = {};   // the newer one
    int32_t inputPosition = 0, valuePosition = 0; // the newest of each
};

} // namespace Halvern::Dsp

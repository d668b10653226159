#pragma once
// The oversampler of the plug-in object: linear upsampling of the inputs to the engine's rate
// and a cascade of half-band decimators that brings the engine's outputs back to the host rate.
//
// `LinearUpsampler` (one per input channel): for each input sample s it writes `factor` samples
// on the straight line from the previous sample to s (the last one equals s).
//
// `HalfBandDecimator` (one per stage and output channel): a linear-phase half-band low-pass FIR
// of 35 taps followed by keeping every second sample:
//   y[m] = c0 x[2m - 17] + sum_{j=1..9} c_j (x[2m - 17 + (2j - 1)] + x[2m - 17 - (2j - 1)])
// with c0 = 0.5 and the even-distance taps zero. Only even input samples meet the c_j taps and
// only odd ones the centre tap, so the filter keeps the last 18 even and the last 9 odd input
// samples as its state; samples before the start count as 0. The state carries the filter across
// blocks; the delay is 17 input samples (8.5 output samples) per stage; the DC gain of one stage
// is 0.5 + 2 sum c_j = 0.999955.
//
// `process` reads each input pair before it writes the output sample that pair makes, and that
// output goes to an index at or below the pair's first index, so in-place decimation (output
// buffer = input buffer) is safe.
//
// Threading: audio thread (process) under the plug-in's processing mutex; `reset` and the
// upsampler's `setFactor` run under the same mutex. No allocation, no locks.

#include <cstdint>

namespace Halvern {

class LinearUpsampler {
public:
    // factor = 2^exponent (exponent limited to 0..4), step = 1 / factor, last = 0.
    void setExponent(int32_t exponent) noexcept;
    int32_t getFactor() const noexcept { return factor; }
    float getLast() const noexcept { return last; }

    // Writes frames x factor samples into `out` (which must not overlap `in`).
    void process(const float* in, float* out, int32_t frames) noexcept;

private:
    int32_t factor = 1;
    float step = 1.0f;
    float last = 0.0f;
};

class HalfBandDecimator {
public:
    static constexpr int kNumCoefficients = 10;  // c0 (centre) then c1..c9
    static constexpr int kEvenHistory = 18;
    static constexpr int kOddHistory = 9;
    // 0.5, 0.3143562, -0.0947516, 0.0463142, -0.0240882, 0.0120250, -0.0054317, 0.0020743,
    // -0.0005727, 0.0000519 as rounded decimals; the exact single-precision values (bit patterns
    // 0x3F000000, 0x3EA0F34D, 0xBDC20D1F, 0x3D3DB3F9, 0xBCC5548E, 0x3C4504AD, 0xBBB1FC79,
    // 0x3B07F05A, 0xBA162075, 0x3859A94A) are written in hexadecimal.
    static constexpr float kCoefficients[kNumCoefficients] = {
        0x1.000000p-1f,  0x1.41e69ap-2f,  -0x1.841a3ep-4f, 0x1.7b67f2p-5f,  -0x1.8aa91cp-6f,
        0x1.8a095ap-7f,  -0x1.63f8f2p-8f, 0x1.0fe0b4p-9f,  -0x1.2c40eap-11f, 0x1.b35294p-15f,
    };

    HalfBandDecimator() noexcept { reset(); }

    // Clears the state (the coefficients are constant).
    void reset() noexcept;

    // Reads 2 x outFrames samples of `in` and writes outFrames samples to `out`; `out` may be `in`.
    void process(const float* in, float* out, int32_t outFrames) noexcept;

private:
    // Each history is kept twice in a row so that the newest entries always form one
    // contiguous window: entry k back from the newest is window[k].
    float even[2 * kEvenHistory];
    float odd[2 * kOddHistory];
    int32_t evenPosition = 0;
    int32_t oddPosition = 0;
};

} // namespace Halvern

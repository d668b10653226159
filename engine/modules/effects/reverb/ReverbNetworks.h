#pragma once
// The three delay networks of the delay-network reverb (Dvk::Fx::Reverb):
//   TapNetwork        eight early taps (40 ms lines) at fixed delays of 20 .. 40 ms;
//   DiffusionNetwork  eight lines (80 ms) fed by an 8-point Hadamard mix, delays from "Size";
//   FeedbackNetwork   eight lines (240 ms) whose outputs return through per-line decay filters
//                     and the Hadamard mix, delays from "Density"; each line's filter loses
//                     60 dB per decay time T in the low and middle bands and 60 dB per T x mHigh
//                     in the high band ("Damping").
// The delays of the diffusion and feedback lines are spread by the same fixed ratios.
//
// Threading: owned by one reverb voice (see DelayLine): construction and setSampleRate
// allocate; everything else runs on the audio thread without allocating.

#include <array>

#include "dsp/core/kernels/BiquadFilter.h"
#include "engine/modules/effects/reverb/ReverbDelayLine.h"

namespace Dvk::Fx::Reverb {

constexpr int kLines = 8;
using Frame = std::array<float, kLines>;

// The unnormalised 8-point Walsh-Hadamard mix, its rows routed to the lines so that line i
// gets the row of the sign pattern it is paired with.
Frame hadamardMix(const Frame& x) noexcept;

// The fixed spread of the eight delays over a network's range.
extern const Frame kDelayRatios;

// A line bank of eight lines with one longest delay.
class LineBank {
public:
    LineBank(float maxDelayMs, float rate);
    DelayLine& operator[](int i) noexcept { return lines[static_cast<size_t>(i)]; }
    const DelayLine& operator[](int i) const noexcept { return lines[static_cast<size_t>(i)]; }
    void setSampleRate(float rate) noexcept;
    void clear() noexcept;

private:
    std::array<DelayLine, kLines> lines;
};

class TapNetwork : public LineBank {
public:
    explicit TapNetwork(float rate);
    // The fixed delays 20 + 20 r_i ms.
    void setTapDelays() noexcept;
};

class DiffusionNetwork : public LineBank {
public:
    explicit DiffusionNetwork(float rate);
    // M = 70 v + 10 ms; line i gets M r_i, limited to [0, M].
    void setSize(float v) noexcept;
};

// One line's decay filter: a low and a high shelf folded into one biquad (type none: only
// updateDecay writes its coefficients).
struct DecayFilter {
    Halvern::Dsp::BiquadFilter<float, float> biquad;
    float rate = 44100.0f;
    float period = 1.0f / 44100.0f;
    float gLow = 0.0f;
    float gMid = 0.0f;
    float gHigh = 0.0f;
    float fLow = 250.0f;
    float fHigh = 5000.0f;
};

class FeedbackNetwork : public LineBank {
public:
    explicit FeedbackNetwork(float rate);

    // M = 250 (0.7 v + 0.3) - 10 ms; line i gets 10 + (M - 10) r_i, limited to [10, M].
    void setDensity(float v) noexcept;
    void setDecayTime(float seconds) noexcept;
    void setHighMultiplier(float m) noexcept;
    // Rate and period of every decay filter, designs again, clears their states.
    void setSampleRate(float rate) noexcept;
    void clear() noexcept;

    // One frame: y_i = decay filter i of the carried line value; the lines are fed the
    // Hadamard mix of (inputGain q_i + y_i) / sqrt(8). Returns y.
    Frame process(const Frame& q) noexcept;

    float getInputGain() const noexcept { return inputGain; }
    const DecayFilter& getDecayFilter(int i) const noexcept { return filters[static_cast<size_t>(i)]; }

private:
    // The decay filters and inputGain for the current delays, T and band multipliers.
    void updateDecay() noexcept;

    std::array<DecayFilter, kLines> filters;
    Frame carried{};
    float inputGain = 1.0f;
    float decayTime = 1.0f;
    float mLow = 1.0f;
    float mMid = 1.0f;
    float mHigh = 1.0f;
    float fLow = 250.0f;
    float fHigh = 5000.0f;
};

} // namespace Dvk::Fx::Reverb

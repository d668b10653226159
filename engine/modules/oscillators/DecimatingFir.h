#pragma once
// Dvk::Osc::DecimatingFir: the 2:1 decimation of a signal an oscillator computes at twice the
// output rate. A linear-phase low-pass of kTaps taps (a Kaiser-windowed sinc, 70 dB down from
// 0.26 x the doubled rate, flat within 0.1 dB to 0.19 x: at 44.1 kHz passing up to 17 kHz and
// stopping from 23 kHz) takes the two new samples and gives one output sample, delayed by
// kDelay output samples. What a non-linearity puts between half the output rate and the top of
// the doubled band is removed before it could fold back into the audio.
//
// Threading: a plain value owned by one voice (audio thread); process and clear are noexcept
// and neither allocate nor lock. The coefficients are made once, when the program loads.
#include <cstdint>

namespace Dvk::Osc {

class DecimatingFir {
public:
    static constexpr int32_t kTaps = 64;
    // Delay in output samples: (kTaps - 1) / 2 doubled-rate samples.
    static constexpr float kDelay = 0.5f * 0.5f * static_cast<float>(kTaps - 1);

    // At output rates from 88.2 kHz up the low-pass is set for the audible band instead (70 dB
    // down from 0.25 of the doubled rate, flat to 0.14: at 96 kHz passing up to 27 kHz and
    // stopping from 48 kHz), so what lies just above half such a rate does not fold either.
    // Call before the first process of a note (clear keeps the choice).
    void setOutputRate(float rate) noexcept;

    // Takes the older and the newer of two doubled-rate samples; returns one output sample.
    float process(float older, float newer) noexcept;
    // Two decimators in one pass (a voice's two oscillators): the same sums as two process
    // calls, with one walk over the taps.
    static void processPair(DecimatingFir& first, float firstOlder, float firstNewer, float& firstOut,
                            DecimatingFir& second, float secondOlder, float secondNewer, float& secondOut) noexcept;
    // n consecutive calls of process at once (n at most kMaxRun): pairs[2 j] and pairs[2 j + 1]
    // are call j's older and newer samples, out[j] its result. The same sums as the calls; with
    // AVX two outputs take one pass over the taps (outputs j and j + 2, whose windows four
    // samples apart are one eight-float load per four taps).
    static constexpr int32_t kMaxRun = 64;
    void processRun(const float* pairs, float* out, int32_t n) noexcept;
    void clear() noexcept;

private:
    // Writes the two samples into the history; answers the oldest of the last kTaps.
    const float* push(float older, float newer) noexcept;
    const float* coefficients() const noexcept;

    // Each sample stands twice (at i and i + kTaps), so the last kTaps are one contiguous run.
    alignas(16) float history[2 * kTaps] = {};
    int32_t position = 0;
    const float* taps = nullptr; // the coefficients for the output rate (null: below 88.2 kHz)
};

} // namespace Dvk::Osc

#pragma once
// Halvern::Dsp::OversampleDryDelay<T, Stage>: delays the dry signal of an effect by what its
// oversampling stage (Oversampling.h) delays the wet one, so that a dry/wet mix of the two adds
// them in time. Left unaligned, a mix of 0 < w < 1 is a comb filter whose first notch lies at
// rate / (2 x delay): 4.2 kHz at 44.1 kHz for the eight-times chain, 9.1 kHz at 96 kHz, so a
// half-wet shaper sounded duller and quieter at 44.1 kHz than at 96 kHz.
//
// The delay D of the stage (3, 4.5 or 5.25 samples; none for OversampleNone) is D - d whole
// samples followed by a first-order allpass of delay d = 1 + frac(D) (1 <= d < 2): coefficient
// a = (1 - d) / (1 + d), y(n) = a x(n) + x(n - 1) - a y(n - 1). The allpass keeps every
// frequency's level (the dry tone is untouched; a short interpolating filter would dull its top
// octave) and its delay stays within 0.2 samples of d up to 16 kHz at 44.1 kHz, where what is
// left of the comb lies above the audible band.
//
// T is a float or VSimd<float, 2> (left and right), as for the stages.
//
// Threading: a plain value owned by one voice, used by one thread at a time.

#include <cstdint>

#include "dsp/core/kernels/Oversampling.h"

namespace Halvern::Dsp {

// The delay of a stage in samples of its input rate (Oversampling.h).
template <typename Stage>
struct OversampleStageDelay;
template <typename T>
struct OversampleStageDelay<OversampleNone<T>> {
    static constexpr float kSamples = 0.0f;
};
template <typename T, typename D>
struct OversampleStageDelay<Oversample2X<T, D>> {
    static constexpr float kSamples = 3.0f;
};
template <typename Inner, typename T, typename D>
struct OversampleStageDelay<OversampleCombiner<Inner, T, D>> {
    static constexpr float kSamples = 3.0f + 0.5f * OversampleStageDelay<Inner>::kSamples;
};

template <typename T, typename Stage>
class OversampleDryDelay {
public:
    static constexpr float kDelay = OversampleStageDelay<Stage>::kSamples;
    static constexpr bool kDelays = kDelay > 0.0f;
    // The whole samples before the allpass and the allpass's own delay (1 <= d < 2).
    static constexpr int32_t kWhole = kDelays ? static_cast<int32_t>(kDelay) - 1 : 0;
    static constexpr float kAllpassDelay = kDelay - static_cast<float>(kWhole);
    static constexpr float kAllpass = (1.0f - kAllpassDelay) / (1.0f + kAllpassDelay);
    static constexpr int32_t kLine = 8;
    static_assert(kWhole < kLine, "the stages delay by at most 5.25 samples");

    // The dry sample that lines up with the stage's output for the input x (x itself for a stage
    // without delay).
    T process(T x) noexcept {
        if constexpr (!kDelays) {
            return x;
        } else {
            const T y = T(kAllpass) * (x - allpassOut) + allpassIn;
            allpassIn = x;
            allpassOut = y;
            if constexpr (kWhole == 0)
                return y;
            const T out = line[(position - kWhole) & (kLine - 1)];
            line[position] = y;
            position = (position + 1) & (kLine - 1);
            return out;
        }
    }

    void reset() noexcept {
        for (T& v : line)
            v = T(0.0f);
        allpassIn = allpassOut = T(0.0f);
        position = 0;
    }

private:
    T line[kLine]{};
    T allpassIn{};
    T allpassOut{};
    int32_t position = 0;
};

} // namespace Halvern::Dsp

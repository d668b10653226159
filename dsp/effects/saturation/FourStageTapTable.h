#pragma once
// Vantor::Q6Z four-stage tap table: the 23 responses of a cascade of four one-pole low-passes,
// each given as the weights of the cascade's input and of its four stage outputs (output =
// w0 in + w1 y1 + w2 y2 + w3 y3 + w4 y4). Low-passes take one stage output, high-passes the
// binomial differences that cancel the low-pass part, band-rejects and all-passes mixes of both.
// The saturation kernels and the FM synth's voice filters read their responses from here.
//
// Threading: constant data, readable from any thread.

#include <array>

namespace Vantor::Q6Z {

inline constexpr int kFourStageResponseCount = 23;
using FourStageTaps = std::array<float, 5>;

// Row n is response n (the owners' option texts).
inline constexpr std::array<FourStageTaps, kFourStageResponseCount> kFourStageTaps = {{
    {0, 0, 0, 0, 1},        // 0 "LP4"
    {0, 0, 0, 1, 0},        // 1 "LP3"
    {0, 0, 1, 0, 0},        // 2 "LP2"
    {0, 1, 0, 0, 0},        // 3 "LP1"
    {0, 1, -1, 0, 0},       // 4 "BP2"
    {0, 0, 2, -4, 2},       // 5 "BP4"
    {0, 1, -2, 1, 0},       // 6 "HP2_LP1"
    {0, 1, -3, 3, -1},      // 7 "HP3_LP1"
    {1, -4, 6, -4, 1},      // 8 "HP4"
    {1, -3, 3, -1, 0},      // 9 "HP3"
    {1, -2, 1, 0, 0},       // 10 "HP2"
    {1, -1, 0, 0, 0},       // 11 "HP1"
    {1, -2, 2, 0, 0},       // 12 "BR2"
    {1, -3, 5, -4, 2},      // 13 "BR4"
    {0, 1, -2, 2, 0},       // 14 "BR2_LP1"
    {0, 0, 1, -2, 2},       // 15 "BR2_LP2"
    {1, -3, 4, -2, 0},      // 16 "HP1_BR2"
    {0, 2, -6, 8, -4},      // 17 "BP2_BR2"
    {0, 0, 1.5f, -1.5f, 0}, // 18 "HP1_LP2"
    {0, 0, 0, 2, -2},       // 19 "HP1_LP3"
    {1, -3, 6, -4, 0},      // 20 "AP3"
    {0, 1, -3, 6, -4},      // 21 "AP3_LP1"
    {1, -4, 9, -10, 4},     // 22 "HP1_AP3"
}};

// The taps of response `mode`; all zero (silence) outside 0..22.
constexpr FourStageTaps fourStageTaps(int mode) noexcept {
    return mode >= 0 && mode < kFourStageResponseCount ? kFourStageTaps[static_cast<std::size_t>(mode)]
                                                       : FourStageTaps{};
}

} // namespace Vantor::Q6Z

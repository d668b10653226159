#include "dsp/instruments/drumsynth/drum/DrumSineTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace Vantor::Q6Z::Drum {

namespace {

// The half cycle is −sin(π w(x))^power, x = i / 5000, with the warp
// w(x) = x + α sin(2πx) + γ sin²(2πx): w(0) = 0, w(½) = ½ (the peak stays at entry 5000 / 2),
// w(1) = 1, and the two coefficients place the entries at x1 and 1 − x1 on their stated values
// (magnitudes v1 and v2). The second half is the first negated (odd about the half cycle).
using DrumCycle = std::array<float, kDrumSineEntries>;

DrumCycle buildDrumCycle(int power, double x1, double v1, double v2) {
    constexpr double kCyclePi = 3.14159265358979323846;
    const double root = 1.0 / power;
    const double w1 = std::asin(std::pow(v1, root)) / kCyclePi;
    const double w2 = 1.0 - std::asin(std::pow(v2, root)) / kCyclePi;
    const double s = std::sin(2.0 * kCyclePi * x1);
    const double gamma = ((w1 - x1) + (w2 - (1.0 - x1))) / (2.0 * s * s);
    const double alpha = ((w1 - x1) - (w2 - (1.0 - x1))) / (2.0 * s);
    DrumCycle table{};
    for (int i = 0; i <= kDrumSineEntries / 2; ++i) {
        const double x = i / 5000.0;
        const double sx = std::sin(2.0 * kCyclePi * x);
        const double w = x + alpha * sx + gamma * sx * sx;
        table[static_cast<size_t>(i)] = static_cast<float>(-std::pow(std::sin(kCyclePi * w), power));
    }
    table[0] = 0.0f;
    table[kDrumSineEntries / 4] = -1.0f;
    table[kDrumSineEntries / 2] = 0.0f;
    for (int i = 1; i < kDrumSineEntries / 2; ++i)
        table[static_cast<size_t>(kDrumSineEntries - i)] = -table[static_cast<size_t>(i)];
    return table;
}

// Entry 1000 = −0.5968460 (a little outside the sine), 4000 = −0.5734400 (a little inside); and a
// cubed sine, skewed so entry 1250 = −0.3713 and 3750 = −0.3313.
[[maybe_unused]] const bool gDrumCyclesBuilt = [] {
    const DrumCycle sine = buildDrumCycle(1, 0.2, 0.5968460, 0.5734400);
    const DrumCycle peak = buildDrumCycle(3, 0.25, 0.3713, 0.3313);
    std::copy(sine.begin(), sine.end(), detail::drumSineValues);
    std::copy(peak.begin(), peak.end(), detail::drumPeakValues);
    detail::drumSineValues[kDrumSineEntries] = detail::drumSineValues[0];
    detail::drumPeakValues[kDrumSineEntries] = detail::drumPeakValues[0];
    return true;
}();

} // namespace

namespace detail {

float drumSineValues[kDrumSineEntries + 1];
float drumPeakValues[kDrumSineEntries + 1];

float readDrumCycleAnywhere(const float* table, float phase) noexcept {
    const float x = (phase + 10.0f) * static_cast<float>(kDrumSineEntries);
    const float lower = std::floor(x);
    if (!(std::fabs(lower) < 1.0e15f))
        return 0.0f;
    const float f = x - lower;
    int64_t i = static_cast<int64_t>(lower) % kDrumSineEntries;
    if (i < 0)
        i += kDrumSineEntries;
    const int64_t j = i + 1 < kDrumSineEntries ? i + 1 : 0;
    return table[static_cast<size_t>(i)] * (1.0f - f) + table[static_cast<size_t>(j)] * f;
}

} // namespace detail

const float* drumSineTable() noexcept {
    return detail::drumSineValues;
}
const float* drumPeakTable() noexcept {
    return detail::drumPeakValues;
}

} // namespace Vantor::Q6Z::Drum

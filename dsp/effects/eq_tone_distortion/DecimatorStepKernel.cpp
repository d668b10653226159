/*
 * Builds a windowed-sinc table once and spreads each jump over sixteen ring slots, interpolating
 * between neighbouring table phases. The decimator builds it up front through ensureBuilt, after
 * which addStep only reads it; the caller owns the ring and has to clear each slot once it is
 * read.
 */
#include "dsp/effects/eq_tone_distortion/DecimatorStepKernel.h"

#include <array>
#include <cmath>

namespace Vantor::Q6Z::DecimatorStepKernel {

namespace {

// The table with one phase of zeros past its end, so that a step at c = −1 (phase 64) reads
// entries 1024 .. 1088 as the zeros they stand for.
using StepTable = std::array<float, kSize + kPhases + 1>;

StepTable buildStepTable() noexcept {
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kPeak = 0.908135;
    constexpr double kOffset = 1.0 / 320.0; // lowers each phase's sum by 8 × kOffset = 0.025
    constexpr double kCut = kPeak + kOffset;
    auto shape = [&](int index) {
        const double d = (static_cast<double>(index) - 511.5) / kPhases;
        const double x = kPi * kCut * d;
        const double sinc = x == 0.0 ? 1.0 : std::sin(x) / x;
        const double window = std::cos(kPi * d / kTaps);
        return window * window * (kCut * sinc - kOffset);
    };
    // Scaling by entry 512 puts the peak at kPeak. The loop below skips the first and last
    // entries, which stay 0.
    const double scale = kPeak / shape(512);
    StepTable table{};
    for (int i = 1; i < kSize - 1; ++i)
        table[static_cast<size_t>(i)] = static_cast<float>(shape(i) * scale);
    return table;
}

const StepTable& stepTable() noexcept {
    static const StepTable table = buildStepTable();
    return table;
}

} // namespace

float at(int index) noexcept {
    return index < 0 || index >= kSize ? 0.0f : stepTable()[static_cast<size_t>(index)];
}

void ensureBuilt() noexcept { (void)stepTable(); }

void addStep(float* ring, int slot, float jump, float c) noexcept {
    const StepTable& table = stepTable();
    // c = -0.26 gives position 16.64, so j = 16 and u = 0.64, and slot k blends entries 16 + 64k
    // and 17 + 64k. The clamp holds j within 0 .. 64, which keeps the reads inside the padded
    // table.
    float position = -static_cast<float>(kPhases) * c;
    if (!(position > 0.0f)) // NaN too
        position = 0.0f;
    else if (position > static_cast<float>(kPhases))
        position = static_cast<float>(kPhases);
    const int j = static_cast<int>(position);
    const float u = position - static_cast<float>(j);
    for (int k = 0; k < kTaps; ++k) {
        const auto at0 = static_cast<size_t>(j + kPhases * k);
        const float tap = table[at0] * (1.0f - u) + table[at0 + 1] * u;
        ring[(slot + k) & (kTaps - 1)] += jump * tap;
    }
}

} // namespace Vantor::Q6Z::DecimatorStepKernel

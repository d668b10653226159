/*
 * Fills a table of exponentials once, on first use, and interpolates in it for per-sample callers;
 * the equaliser curve calls std::exp directly.
 */
#include "dsp/instruments/analoguepoly/AnaloguePolyTables.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Vantor::Q6Z::AnaloguePoly {

namespace {

struct AnaloguePolyExpTableData {
    std::array<float, kAnaloguePolyExpEntries> values{};
    AnaloguePolyExpTableData() noexcept {
        for (int i = 0; i < kAnaloguePolyExpEntries; ++i)
            values[static_cast<size_t>(i)] = static_cast<float>(std::exp(static_cast<double>(i) / 1000.0 - 20.0));
    }
};

} // namespace

const float* analoguePolyExpTable() noexcept {
    static const AnaloguePolyExpTableData table;
    return table.values.data();
}

float analoguePolyExpFactor(float u) noexcept {
    static const float* const table = analoguePolyExpTable();
    // NaN would pass through the clamp below and make the int cast undefined; infinities also
    // become 0, a factor of 1.
    if (!std::isfinite(u))
        u = 0.0f;
    // Stopping at entry 39998 keeps k + 1 inside the table.
    const float i = std::clamp((u + 20.0f) * 1000.0f, 0.0f, static_cast<float>(kAnaloguePolyExpEntries - 2));
    const int k = static_cast<int>(i);
    return table[k] + (table[k + 1] - table[k]) * (i - static_cast<float>(k));
}

float analoguePolyEqHertz(float position) noexcept {
    // Position 0.5 gives 25 * sqrt(400) = 500 Hz.
    return 25.0f * std::exp(5.9914645f * std::clamp(position, 0.0f, 1.0f)); // ln(10000 / 25)
}

} // namespace Vantor::Q6Z::AnaloguePoly

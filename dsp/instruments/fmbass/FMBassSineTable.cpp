#include "dsp/instruments/fmbass/FMBassSineTable.h"

#include <cmath>

namespace Vantor::Q6Z::FMBass {

namespace {

// The hump's shape: entry i of the first half is −sin(θ(i)); θ runs through the angles of these
// measured rows (an asymmetric hump that peaks a little early and falls a little late) and is
// interpolated between them by a Catmull-Rom curve, so the wave stays smooth.
struct FMBassHumpRow {
    double index;
    double value; // magnitude of the entry
    bool pastPeak;
};

constexpr FMBassHumpRow kFMBassHumpRows[] = {
    {0.0, 0.0, false},         {1.0, 0.000609504, false}, {1000.0, 0.596846, false}, {1250.0, 0.71875, false},
    {2000.0, 0.959634, false}, {2400.0, 0.999918, false}, {2500.0, 1.0, false},      {2600.0, 0.996121, true},
    {3000.0, 0.94208, true},   {4000.0, 0.57344, true},   {5000.0, 0.0, true},
};

double fmBassHumpAngle(const FMBassHumpRow& row) {
    constexpr double kPi = 3.14159265358979323846;
    const double a = std::asin(std::fmin(row.value, 1.0));
    return row.pastPeak ? kPi - a : a;
}

double fmBassAngleAt(double i) {
    constexpr int n = static_cast<int>(sizeof kFMBassHumpRows / sizeof kFMBassHumpRows[0]);
    int k = 0;
    while (k < n - 2 && kFMBassHumpRows[k + 1].index <= i)
        ++k;
    const double x0 = kFMBassHumpRows[k].index, x1 = kFMBassHumpRows[k + 1].index;
    const double y0 = fmBassHumpAngle(kFMBassHumpRows[k]), y1 = fmBassHumpAngle(kFMBassHumpRows[k + 1]);
    // Tangents from the neighbouring rows (one-sided at the ends).
    const auto slope = [&](int a, int b) {
        return (fmBassHumpAngle(kFMBassHumpRows[b]) - fmBassHumpAngle(kFMBassHumpRows[a])) /
               (kFMBassHumpRows[b].index - kFMBassHumpRows[a].index);
    };
    const double m0 = k > 0 ? slope(k - 1, k + 1) : slope(k, k + 1);
    const double m1 = k + 2 < n ? slope(k, k + 2) : slope(k, k + 1);
    const double h = x1 - x0;
    const double t = (i - x0) / h;
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * y0 + (t3 - 2 * t2 + t) * h * m0 + (-2 * t3 + 3 * t2) * y1 + (t3 - t2) * h * m1;
}

} // namespace

FMBassSineTable::FMBassSineTable() noexcept {
    const int half = kSize / 2;
    for (int i = 0; i <= half; ++i) {
        const auto v = static_cast<float>(-std::sin(fmBassAngleAt(i)));
        table[i] = v;
        table[kSize - i] = -v;
    }
    // The rows themselves exactly; the hump's zero crossings exactly 0.
    for (const FMBassHumpRow& row : kFMBassHumpRows) {
        const auto i = static_cast<int>(row.index);
        table[i] = static_cast<float>(-row.value);
        table[kSize - i] = static_cast<float>(row.value);
    }
    table[0] = table[half] = table[kSize] = 0.0f;
}

const FMBassSineTable& FMBassSineTable::get() noexcept {
    static const FMBassSineTable instance;
    return instance;
}

} // namespace Vantor::Q6Z::FMBass

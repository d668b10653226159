#include "dsp/core/base/NoteLengthName.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace Vantor::Q6Z {

namespace {

// The largest denominator noteLengthText tries: a 1/512 triplet still reads as a note value.
constexpr int64_t kNoteNameMaxDenominator = 1536;

bool noteNamePowerOfTwo(int64_t n) {
    return n > 0 && (n & (n - 1)) == 0;
}

int64_t noteNameCommonDivisor(int64_t a, int64_t b) {
    while (b != 0) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// `bars` as a reduced fraction p/q with the smallest q that meets it within float rounding (the
// division tables keep their lengths as floats).
bool noteNameFraction(double bars, int64_t& p, int64_t& q) {
    for (int64_t d = 1; d <= kNoteNameMaxDenominator; ++d) {
        const double n = std::round(bars * static_cast<double>(d));
        if (n >= 1.0 && std::fabs(n / static_cast<double>(d) - bars) <= 2e-6 * bars) {
            const int64_t g = noteNameCommonDivisor(static_cast<int64_t>(n), d);
            p = static_cast<int64_t>(n) / g;
            q = d / g;
            return true;
        }
    }
    return false;
}

std::string noteNameBars(int64_t p, int64_t q) {
    const int64_t rest = p % q;
    std::string text = std::to_string(p / q);
    if (rest != 0)
        text += " " + std::to_string(rest) + "/" + std::to_string(q);
    return text + (p == q ? " bar" : " bars");
}

} // namespace

std::string noteLengthText(double beats) {
    if (!(beats > 0.0) || !std::isfinite(beats))
        return {};
    const double bars = beats / 4.0;
    int64_t p = 0, q = 1;
    if (!noteNameFraction(bars, p, q)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3g bars", bars);
        return text;
    }
    if (p == 2 && q == 3)
        return "1/1 T"; // a triplet whole note, two thirds of a bar
    if (p >= q)
        return noteNameBars(p, q);
    if (p == 1 && noteNamePowerOfTwo(q))
        return "1/" + std::to_string(q);
    if (p == 3 && noteNamePowerOfTwo(q) && q >= 4)
        return "1/" + std::to_string(q / 2) + " D";
    if (p == 1 && q % 3 == 0 && noteNamePowerOfTwo(q / 3))
        return "1/" + std::to_string(q / 3 * 2) + " T";
    return std::to_string(p) + "/" + std::to_string(q);
}

} // namespace Vantor::Q6Z

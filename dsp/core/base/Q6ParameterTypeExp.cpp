/*
 * Converts between a normalised x and its plain value along exponential curves, and prints and
 * parses that value as text. The text methods start from the virtual normalisedToPlain, so a
 * subclass that replaces it, such as the table form, changes the displayed text too. valueText and
 * unitText are separate calls that must pick the same scale for the same x, so their thresholds
 * have to match. Parsing inverts the curve formula directly, using constants set at construction
 * or by setCurve.
 */
#include "dsp/core/base/Q6ParameterTypeExp.h"

#include "dsp/core/base/Q6TypeText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z {

namespace {

// Scales a positive value into 1..1000 and prints it with two, one or no decimals.
void printScaled(char* buffer, std::size_t size, float value) {
    // The guards bound both loops, since an infinite value would never shrink below the limit. The
    // limits equal those in unitText, so 2500 prints "2.50" here and gets its "k" there.
    int guard = 0;
    while (value < 0.9995f && value > 0.0f && guard++ < 8)
        value *= 1000.0f;
    guard = 0;
    while (value > 999.5f && guard++ < 8)
        value *= 0.001f;
    // Each limit sits where rounding would add a digit: 9.996 prints as "10.0" rather than
    // "10.00", and 99.96 as "100" rather than "100.0".
    const char* format = value < 9.995f ? "%.2f" : (value < 99.95f ? "%.1f" : "%.0f");
    TypeText::formatNumber(buffer, size, format, static_cast<double>(value));
}

} // namespace

// ---- exponential ------------------------------------------------------------------------

xrParameterTypeExp::xrParameterTypeExp(const char* unit_, const char* format_, float min_, float max_) noexcept
    : xrParameterTypeFloat(format_, unit_, 0, 0, true, min_, max_), k(std::log(max_ / min_)) {}

// x = 0 gives min and x = 1 gives max, and equal steps of x multiply the value by equal factors.
// For 20..20000, x = 0.5 gives about 632, the geometric mean.
float xrParameterTypeExp::normalisedToPlain(float x) const noexcept { return min * std::exp(k * x); }

float xrParameterTypeExp::plainToNormalised(float value) const noexcept {
    // k is 0 when min equals max, which would divide by zero. The result is not clamped, so a
    // value outside the range gives an x outside 0..1.
    if (value >= 0.0f && min > 0.0f && k != 0.0f)
        return std::log(value / min) / k + 0.0f; // + 0: a downward type gives 0, not −0, at its start
    return 0.0f;
}

void xrParameterTypeExp::valueText(char* buffer, std::size_t size, float x) const {
    if (format != nullptr)
        TypeText::formatNumber(buffer, size, format, static_cast<double>(normalisedToPlain(x)));
    else
        printScaled(buffer, size, normalisedToPlain(x));
}

void xrParameterTypeExp::unitText(char* buffer, std::size_t size, float x) const {
    // A type with a format prints its plain value unscaled, so its unit must carry no prefix;
    // valueText makes the same choice.
    if (format != nullptr) {
        TypeText::copy(buffer, size, unit);
        return;
    }
    static constexpr char kPrefixes[] = "pnum kMGT";
    float value = normalisedToPlain(x);
    // Position 4 is the blank, meaning no prefix. Each factor of 1000 moves one place, and the
    // bounds 0 and 8 keep the index on the letters p to T.
    int position = 4;
    while (value < 0.9995f && position > 0) {
        value *= 1000.0f;
        --position;
    }
    while (value > 999.5f && position < 8) {
        value *= 0.001f;
        ++position;
    }
    char prefix[2] = {position == 4 ? '\0' : kPrefixes[position], '\0'};
    TypeText::copy(buffer, size, prefix);
    TypeText::append(buffer, size, unit);
}

float xrParameterTypeExp::textToNormalised(const char* text, float current) const {
    if (text == nullptr || text[0] == '\0')
        return current;
    double value = 0.0;
    double scale = 0.0; // 0 while reading the integer part
    int exponent = 0;
    // A unit that begins with a prefix letter ("ms") is the unit, not a prefix: the type's own
    // text "1000.00 ms" reads back as 1000, not as 1. Its last occurrence is skipped.
    const char* unitAt = nullptr;
    const std::size_t unitLength = unit != nullptr ? std::strlen(unit) : 0;
    if (unitLength > 0 && std::strchr("pnumkMGT", unit[0]) != nullptr)
        for (const char* found = std::strstr(text, unit); found != nullptr; found = std::strstr(found + 1, unit))
            unitAt = found;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p == unitAt) {
            // Steps to the unit's last character; the loop's own ++p then moves past it.
            p += unitLength - 1;
            continue;
        }
        const auto ch = static_cast<unsigned char>(*p);
        if (ch < '!' || ch >= 128)
            continue;
        if (ch >= '0' && ch <= '9') {
            if (scale == 0.0) {
                value = 10.0 * value + (ch - '0');
            } else {
                value += (ch - '0') * scale;
                scale *= 0.1;
            }
            continue;
        }
        int prefix = 0;
        switch (ch) {
        case 'p': prefix = -12; break;
        case 'n': prefix = -9; break;
        case 'u': prefix = -6; break;
        case 'm': prefix = -3; break;
        case 'k': prefix = 3; break;
        case 'M': prefix = 6; break;
        case 'G': prefix = 9; break;
        case 'T': prefix = 12; break;
        default: break;
        }
        // A prefix letter also acts as the decimal point: "2k5" reads 2, adds 3 to the exponent,
        // then adds 5 · 0.1, giving 2.5 and finally 2500. A comma is a decimal point too, not a
        // thousands separator.
        if (ch == '.' || ch == ',' || prefix != 0) {
            exponent += prefix;
            if (scale == 0.0)
                scale = 0.1;
        }
    }
    // The exponent is a sum of multiples of 3, so these loops bring it exactly to 0.
    for (; exponent >= 3; exponent -= 3)
        value *= 1000.0;
    for (; exponent <= -3; exponent += 3)
        value *= 0.001;
    float v = static_cast<float>(value);
    // Zero or a text without digits keeps the current value; the logarithm below needs a positive
    // number.
    if (!(v > 0.0f))
        return current;
    // A type may run downward (min above max, a time that shortens as x grows): the range
    // checks use its low and high ends, whichever end x = 0 is.
    const float low = std::min(min, max);
    const float high = std::max(min, max);
    // An out-of-range number is first retried a factor of 1000 away, as if its prefix had been
    // left out. With 20..20000, "2" becomes 2000, while "0.01" becomes only 10 and ends at 20.
    if (v < low) {
        const float up = 1000.0f * v;
        v = (up >= low && up <= high) ? up : low;
    } else if (v > high) {
        // The same retry downward: with 0.01..10, "250" becomes 0.25. If the smaller value is
        // still above the range, it is limited to the high end.
        const float down = 0.001f * v;
        v = down >= low ? std::min(down, high) : high;
    }
    return std::log(v / min) / k + 0.0f;
}

// ---- variable exponential ---------------------------------------------------------------

xrParameterTypeVariableExp::xrParameterTypeVariableExp(const char* unit_, const char* format_, float min_, float max_,
                                                       float c_) noexcept
    : xrParameterTypeFloat(format_ != nullptr ? format_ : "%.2f", unit_, 0, 0, true, min_, max_) {
    // Must follow the base constructor, because setCurve reads min and max.
    setCurve(c_);
}

void xrParameterTypeVariableExp::setCurve(float c_) noexcept {
    c = c_;
    // a is chosen so that x = 1 gives exactly max. For 0..100 with c = 2, a is about 15.65 and x =
    // 0.5 gives about 26.9. At c = 0 the divisor would be 0, so b takes over with a straight line.
    if (c != 0.0f) {
        a = (max - min) / (std::exp(c) - 1.0f);
        b = 0.0f;
    } else {
        a = 0.0f;
        b = max - min;
    }
}

float xrParameterTypeVariableExp::normalisedToPlain(float x) const noexcept {
    return min + a * (std::exp(c * x) - 1.0f) + b * x;
}

void xrParameterTypeVariableExp::valueText(char* buffer, std::size_t size, float x) const {
    TypeText::formatNumber(buffer, size, format, static_cast<double>(normalisedToPlain(x)));
}

float xrParameterTypeVariableExp::textToNormalised(const char* text, float) const {
    float value = 0.0f;
    // Failed reading gives 0 here, not the current value as in xrParameterTypeExp.
    if (!TypeText::readFloat(text, value))
        return 0.0f;
    if (c == 0.0f)
        return b != 0.0f ? (value - min) / b : 0.0f;
    // Undoes normalisedToPlain with b = 0. An r of 0 or less has no logarithm and answers 0.
    const float r = (value - min) / a + 1.0f;
    return r > 0.0f ? std::log(r) / c : 0.0f;
}

xrParameterTypeVariableExpPower::xrParameterTypeVariableExpPower(const char* unit_, const char* format_, float min_,
                                                                 float max_, float c_, float p_) noexcept
    : xrParameterTypeVariableExp(unit_, format_, min_, max_, c_), p(p_), inverseP(1.0f / p_) {}

float xrParameterTypeVariableExpPower::normalisedToPlain(float x) const noexcept {
    return min + a * (std::exp(c * std::pow(x, p)) - 1.0f) + b * x;
}

float xrParameterTypeVariableExpPower::textToNormalised(const char* text, float current) const {
    const float result = xrParameterTypeVariableExp::textToNormalised(text, current);
    // With c = 0 only b·x remains, in which p plays no part, so the base result is already x.
    if (c == 0.0f)
        return result;
    // The base class solved for x^p, so the root is still to be taken: with p = 2, 0.25 becomes
    // 0.5.
    return std::pow(result, inverseP);
}

// ---- seconds ----------------------------------------------------------------------------

xrParameterTypeSec::xrParameterTypeSec(float min_, float max_) noexcept
    : xrParameterTypeFloat(nullptr, nullptr, 0, 0, true, min_, max_), k(0.0f), slope(0.0f) {
    if (min > 0.0f) {
        k = std::log(max / min);
    } else {
        // The line and the curve meet at x = 0.02, where both give a thousandth of max. For max =
        // 10 the slope is 0.5 and both give 0.01 s. Changing one constant alone would make the
        // value jump there.
        slope = (0.001f * max) / 0.02f;
        // Overwrites the min passed in, as an exponential cannot start at 0; getMin then returns
        // this curve start.
        min = max * 0.00086851133f;
        k = 7.0487299f;
    }
}

float xrParameterTypeSec::normalisedToPlain(float x) const noexcept {
    if (x < 0.02f && slope > 0.0f)
        return slope * x;
    return min * std::exp(k * x);
}

void xrParameterTypeSec::valueText(char* buffer, std::size_t size, float x) const {
    const float value = normalisedToPlain(x);
    // Below this limit the text is whole milliseconds, so 0.25 s prints "250". unitText tests the
    // same limit to choose "ms".
    if (value < 0.9995f)
        TypeText::formatNumber(buffer, size, "%.0f", static_cast<double>(1000.0f * value));
    else
        printScaled(buffer, size, value);
}

void xrParameterTypeSec::unitText(char* buffer, std::size_t size, float x) const {
    TypeText::copy(buffer, size, normalisedToPlain(x) < 0.9995f ? "ms" : "s");
}

float xrParameterTypeSec::textToNormalised(const char* text, float current) const {
    // readFloat's result is ignored, so value is preloaded with the current time in seconds.
    float value = normalisedToPlain(current);
    TypeText::readFloat(text, value);
    if (text != nullptr && std::strchr(text, 'm') != nullptr)
        value *= 0.001f;
    if (!(value > 0.0f))
        return 0.0f;
    // Inverts the linear start: for max = 10, 5 ms is below 0.01 s and gives 0.005 / 0.5 = 0.01. A
    // slope of 0 never enters here, because value is positive.
    if (0.02f * slope > value)
        return value / slope;
    value = std::clamp(value, min, max);
    return std::log(value / min) / k;
}

} // namespace Vantor::Q6Z

/*
 * Maps normalised envelope times to seconds and back, and prints them with a fitting unit. Both
 * text methods go through normalisedToPlain and switch at the same 0.995 s, so number and unit
 * agree; changing one threshold means changing the other. Text entry inverts the two halves of the
 * curve separately.
 */
#include "dsp/parts/mod/EnvelopeTime.h"

#include <cmath>

#include "dsp/core/base/Q6TypeText.h"

namespace Vantor::Q6Z {

float envelopeTimeCurve(float x, float T) noexcept {
    if (x < 0.5f)
        return T * 0.01f * 4.0f * x * x;
    const float y = x - 0.5f;
    return T * std::exp(12.42068f * y * y + 3.0f * y - 4.60517f);
}

Q6EnvelopeTime::Q6EnvelopeTime(float maximumSeconds) noexcept
    : xrParameterTypeFloat("%.2f", "s", 0, 0, true, 0.0f, maximumSeconds) {}

float Q6EnvelopeTime::normalisedToPlain(float x) const noexcept {
    return envelopeTimeCurve(x, max);
}

void Q6EnvelopeTime::valueText(char* buffer, std::size_t size, float x) const {
    const float t = normalisedToPlain(x);
    // The limits sit where rounding would add a digit: 99.5 ms and above print without decimals,
    // and 9.995 s and above print one decimal instead of two.
    if (t < 0.995f)
        TypeText::formatNumber(buffer, size, t < 0.0995f ? "%.1f" : "%.0f", static_cast<double>(t) * 1000.0);
    else
        TypeText::formatNumber(buffer, size, t < 9.995f ? "%.2f" : "%.1f", static_cast<double>(t));
}

void Q6EnvelopeTime::unitText(char* buffer, std::size_t size, float x) const {
    TypeText::copy(buffer, size, normalisedToPlain(x) < 0.995f ? "ms" : "s");
}

float Q6EnvelopeTime::textToNormalised(const char* text, float current) const {
    float v = 0.0f;
    if (!TypeText::readFloat(text, v))
        return current;
    const double T = static_cast<double>(max);
    const double value = static_cast<double>(v);
    // Inverse of the square law: with T = 100, 0.25 s gives sqrt(0.0625) = 0.25. Negative input
    // becomes 0.
    if (value < 0.01 * T)
        return value < 0.0 ? 0.0f : static_cast<float>(std::sqrt(25.0 * value / T));
    if (value >= T)
        return 1.0f;
    // Solves the exponent's quadratic for y by completing the square and adds the 0.5 back. At
    // value = 0.01 T the root's argument is about 0.181 and the result about 0.5, so it stays
    // positive over this branch and meets the square law.
    return static_cast<float>(std::sqrt(std::log(value / T) + 4.7865) * 0.28376 + 0.37918);
}

void Q6EnvelopeTimeSync::valueText(char* buffer, std::size_t size, float x) const {
    const float t = normalisedToPlain(x);
    TypeText::formatNumber(buffer, size, t < 9.995f ? "%.2f" : "%.1f", static_cast<double>(t));
}

void Q6EnvelopeTimeSync::unitText(char* buffer, std::size_t size, float) const {
    TypeText::copy(buffer, size, "/16th");
}

// Built on the first call; later calls return the same object, so callers may keep the reference.
const Q6EnvelopeTime& envelopeTime100() noexcept {
    static const Q6EnvelopeTime type(100.0f);
    return type;
}

const Q6EnvelopeTime& envelopeTime30() noexcept {
    static const Q6EnvelopeTime type(30.0f);
    return type;
}

const Q6EnvelopeTime& envelopeTime5() noexcept {
    static const Q6EnvelopeTime type(5.0f);
    return type;
}

const Q6EnvelopeTimeSync& envelopeTimeSync800() noexcept {
    static const Q6EnvelopeTimeSync type(800.0f);
    return type;
}

} // namespace Vantor::Q6Z

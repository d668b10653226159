/*
 * Converts parameters between a normalised position, a plain value and text, with one curve per
 * type. The base treats the position as a stepped index; the float types replace that with a
 * continuous range, and the squared, power, exponent and decibel types bend it. Reading text
 * generally starts from the current plain value, lets the parser overwrite it, limits the result
 * and applies the inverse curve. A change to one direction of a curve therefore needs the matching
 * change in the other.
 */
#include "dsp/core/base/Q6ParameterType.h"

#include "dsp/core/base/Q6TypeText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Vantor::Q6Z {

// ---- base -------------------------------------------------------------------------------

xrParameterType::xrParameterType(const char* format_, const char* unit_, int32_t offset_, int32_t count_,
                                 bool flag_) noexcept
    : format(format_), unit(unit_), offset(offset_), count(count_), flag(flag_) {}

xrParameterType::~xrParameterType() = default;

void xrParameterType::unitText(char* buffer, std::size_t size, float) const { TypeText::copy(buffer, size, unit); }

// The size test must come first, because buffer[0] is read afterwards. An empty value text stays
// empty instead of becoming a lone unit.
void xrParameterType::valueWithUnit(char* buffer, std::size_t size, float x) const {
    if (size == 0)
        return;
    valueText(buffer, size, x);
    if (buffer[0] == '\0')
        return;
    TypeText::append(buffer, size, " ");
    char unitBuffer[72];
    unitText(unitBuffer, sizeof unitBuffer, x);
    TypeText::append(buffer, size, unitBuffer);
}

// Rounds to the nearest step: with offset 0 and count 4, x = 0.4 gives 1.6 + 0.5, cut to index 2.
// Only the upper end is capped, so x is expected to be 0 or more.
int xrParameterType::normalisedToIndex(float x) const noexcept {
    const double scaled = static_cast<double>(static_cast<float>(static_cast<float>(count) * x)) + 0.5;
    const double steps = std::trunc(scaled);
    return offset + static_cast<int>(std::min(static_cast<double>(count), steps));
}

// Testing both ends first also keeps a count of 0 from reaching the division. With offset 1 and
// count 4, index 3 gives 0.5.
float xrParameterType::indexToNormalised(int index) const noexcept {
    if (index <= offset)
        return 0.0f;
    if (index >= offset + count)
        return 1.0f;
    return static_cast<float>(static_cast<double>(index - offset) / static_cast<double>(count));
}

float xrParameterType::textToNormalised(const char*, float current) const { return current; }

float xrParameterType::normalisedToPlain(float x) const noexcept {
    return static_cast<float>(normalisedToIndex(x));
}

// Mode 2 moves ten times as far as the others: three steps from 0.5 reach 0.65 instead of 0.515.
float xrParameterType::nudge(int steps, int mode, float x) const noexcept {
    const float step = mode == 2 ? 0.05f : 0.005f;
    return std::clamp(x + static_cast<float>(steps) * step, 0.0f, 1.0f);
}

const char* const* xrParameterType::getOptions(int& optionCount) const noexcept {
    optionCount = 0;
    return nullptr;
}

// ---- float ------------------------------------------------------------------------------

xrParameterTypeFloat::xrParameterTypeFloat(const char* format_, const char* unit_, int32_t offset_, int32_t count_,
                                           bool flag_, float min_, float max_) noexcept
    : xrParameterType(format_, unit_, offset_, count_, flag_), min(min_), max(max_) {}

void xrParameterTypeFloat::valueText(char* buffer, std::size_t size, float x) const {
    TypeText::formatNumber(buffer, size, format, static_cast<double>(normalisedToPlain(x)));
    // A range that reaches below 0 can round a small negative value to a zero with a minus sign.
    // cleanZeroSign receives no size, so an empty buffer must be kept from it.
    if (min < 0.0f && size > 0)
        TypeText::cleanZeroSign(buffer);
}

float xrParameterTypeFloat::normalisedToPlain(float x) const noexcept { return min + (max - min) * x; }

float xrParameterTypeFloat::plainToNormalised(float value) const noexcept { return (value - min) / (max - min); }

float xrParameterTypeFloat::readClamped(const char* text, float current) const noexcept {
    // Preloading the current value means it stands if readFloat writes nothing.
    float value = normalisedToPlain(current);
    TypeText::readFloat(text, value);
    // NaN compares false with both bounds and would pass through the clamp, so it is replaced
    // first.
    if (std::isnan(value))
        value = min;
    // The bounds are sorted because std::clamp requires low ≤ high, while a type may run from a
    // larger min down to a smaller max.
    return std::clamp(value, std::min(min, max), std::max(min, max));
}

float xrParameterTypeFloat::textToNormalised(const char* text, float current) const {
    const float value = readClamped(text, current);
    // A range of zero width would divide 0 by 0.
    if (max == min)
        return 0.0f;
    return (value - min) / (max - min);
}

// ---- squared ----------------------------------------------------------------------------

float xrParameterTypeSquared::normalisedToPlain(float x) const noexcept { return min + (max - min) * x * x; }

// Undoes the square: in a range of 0 to 100, the value 25 gives 0.5. Values on the far side of min
// give 0 rather than the root of a negative number.
float xrParameterTypeSquared::plainToNormalised(float value) const noexcept {
    const float ratio = (value - min) / (max - min);
    return ratio > 0.0f ? std::sqrt(ratio) : 0.0f;
}

float xrParameterTypeSquared::textToNormalised(const char* text, float current) const {
    const float value = readClamped(text, current);
    if (max == min)
        return 0.0f;
    return std::sqrt(std::max(0.0f, (value - min) / (max - min)));
}

// ---- bi-squared -------------------------------------------------------------------------

float xrParameterTypeBiSquared::normalisedToPlain(float x) const noexcept {
    // Position 0.5 is the centre and the square is mirrored around it, so min plays no part. With
    // max 12, x = 0.25 gives d = -0.5 and a plain value of -3.
    const float d = 2.0f * x - 1.0f;
    const float plain = d * d * max;
    return d < 0.0f ? -plain : plain;
}

float xrParameterTypeBiSquared::textToNormalised(const char* text, float current) const {
    float value = normalisedToPlain(current);
    TypeText::readFloat(text, value);
    // The root is taken of the magnitude and the sign put back after it: -3 with max 12 goes
    // through 0.25, 0.5 and -0.5 to position 0.25. A magnitude beyond max, or a NaN, ends at full
    // deflection.
    float r = max != 0.0f ? std::fabs(value) / max : 1.0f;
    r = (r > 1.0f || std::isnan(r)) ? 1.0f : std::sqrt(r);
    if (value < 0.0f)
        r = -r;
    return 0.5f * r + 0.5f;
}

// ---- power ------------------------------------------------------------------------------

xrParameterTypePower::xrParameterTypePower(const char* format_, const char* unit_, int32_t offset_, int32_t count_,
                                           bool flag_, float min_, float max_, float exponent_) noexcept
    : xrParameterTypeFloat(format_, unit_, offset_, count_, flag_, min_, max_), exponent(exponent_) {}

// With exponent 3 and a range of 0 to 1000, x = 0.5 gives 125; textToNormalised returns by the
// reciprocal exponent.
float xrParameterTypePower::normalisedToPlain(float x) const noexcept {
    return min + (max - min) * std::pow(x, exponent);
}

float xrParameterTypePower::textToNormalised(const char* text, float current) const {
    const float value = readClamped(text, current);
    if (max == min)
        return 0.0f;
    // Rounding must not hand pow a negative base, which has no real result for a fractional
    // exponent.
    return std::pow(std::max(0.0f, (value - min) / (max - min)), 1.0f / exponent);
}

// ---- pot --------------------------------------------------------------------------------

xrParameterTypePot::xrParameterTypePot(int32_t base_, int32_t minExponent, int32_t maxExponent, const char* unit_,
                                       const char* format_) noexcept
    : xrParameterTypeFloat(format_, unit_, 0, 0, true, static_cast<float>(minExponent),
                           static_cast<float>(maxExponent)),
      base(base_), logBase(std::log(static_cast<float>(base_))) {}

// Here min and max are exponents, and truncation makes the result a whole power of the base. With
// base 2 and exponents 0 to 4, x = 0.6 gives 2.4, cut to 2, and so 4.
float xrParameterTypePot::normalisedToPlain(float x) const noexcept {
    return std::pow(static_cast<float>(base), std::trunc(min + (max - min) * x));
}

float xrParameterTypePot::plainToNormalised(float value) const noexcept {
    // The logarithm exists only above 0, so other values take the lowest exponent. The exponent is
    // not rounded: with base 2 and exponents 0 to 4, the value 6 lands at about 0.646.
    const float exponent = value > 0.0f ? std::clamp(std::log(value) / logBase, min, max) : min;
    return (exponent - min) / (max - min);
}

float xrParameterTypePot::textToNormalised(const char* text, float current) const {
    float value = normalisedToPlain(current);
    TypeText::readFloat(text, value);
    if (max == min)
        return 0.0f;
    return plainToNormalised(value);
}

// ---- decibels ---------------------------------------------------------------------------

xrParameterTypedB::xrParameterTypedB(const char* format_, const char* unit_, int32_t offset_, int32_t count_,
                                     bool flag_, float min_, float max_, const char* lowText_) noexcept
    : xrParameterTypeFloat(format_, unit_, offset_, count_, flag_, min_, max_), lowText(lowText_) {}

float xrParameterTypedB::normalisedToPlain(float x) const noexcept {
    // The square of a still smaller x can underflow to 0, whose logarithm is minus infinity; a
    // fixed -200 stands in, whatever max is.
    if (static_cast<double>(x) < 1e-20)
        return -200.0f;
    // Squaring x makes the slope 40 dB per decade: with max 0, x = 0.5 reads about -12 dB, and x =
    // 1 gives max.
    return 20.0f * std::log10(x * x) + max;
}

void xrParameterTypedB::valueText(char* buffer, std::size_t size, float x) const {
    const float plain = normalisedToPlain(x);
    // min does not limit the curve; it is the level below which lowText replaces the number.
    if (plain < min) {
        TypeText::copy(buffer, size, lowText);
        return;
    }
    TypeText::formatNumber(buffer, size, format, static_cast<double>(plain));
    if (size > 0)
        TypeText::cleanZeroSign(buffer);
}

float xrParameterTypedB::plainToNormalised(float value) const noexcept {
    if (value < min)
        return 0.0f;
    // The factor 0.025 is 1/40, the inverse of that slope: -12 dB with max 0 gives about 0.501.
    // Values above max are held at position 1.
    return std::pow(10.0f, (std::min(value, max) - max) * 0.025f);
}

float xrParameterTypedB::textToNormalised(const char* text, float current) const {
    float value = normalisedToPlain(current);
    TypeText::readFloat(text, value);
    // Unlike readClamped, which falls back to min, a NaN here leaves the position unchanged.
    if (std::isnan(value))
        return current;
    return plainToNormalised(value);
}

// ---- pan --------------------------------------------------------------------------------

void xrParameterTypePan::valueText(char* buffer, std::size_t size, float x) const {
    if (size == 0)
        return;
    // The format serves as three letters for left, centre and right, not as a printf pattern; a
    // shorter one is replaced whole.
    const char* letters = (format != nullptr && std::strlen(format) >= 3) ? format : "LCR";
    // max spans the full width, so each side counts to half of it. With max 100, x = 0.25 prints
    // "L 25", while 0.501 rounds to 0 and prints the centre form.
    const int amount = static_cast<int>(std::fabs(x - 0.5f) * max + 0.5f);
    if (amount != 0)
        std::snprintf(buffer, size, "%.1s %d", x > 0.5f ? letters + 2 : letters, amount);
    else
        std::snprintf(buffer, size, "<%.1s>", letters + 1);
}

float xrParameterTypePan::textToNormalised(const char* text, float current) const {
    if (text == nullptr)
        return current;
    const char* p = TypeText::skipBlanks(text);
    const char side = *p;
    // A text of blanks only has no side letter and nothing after one to read: the value stays.
    if (side == '\0')
        return current;
    float value = 0.0f;
    TypeText::readFloat(p + 1, value);
    if (std::isnan(value) || value < 0.0f)
        value = 0.0f;
    // Half of max is the end of one side, so the result stays within 0 to 1. "L 25" with max 100
    // gives r = 0.25 and position 0.25.
    value = std::min(value, max / 2.0f);
    const float r = value / max;
    const char first = (format != nullptr && format[0] != '\0') ? format[0] : 'L';
    // A minus sign or the left letter in either case selects left, and any other character selects
    // right; for an amount of 0 both give 0.5. The unsigned char casts are needed because tolower
    // is undefined for negative values other than EOF.
    const bool left = side == '-' || std::tolower(static_cast<unsigned char>(side)) ==
                                         std::tolower(static_cast<unsigned char>(first));
    return left ? 0.5f - r : 0.5f + r;
}

} // namespace Vantor::Q6Z

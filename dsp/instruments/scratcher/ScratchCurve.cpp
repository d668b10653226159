/*
 * Converts scratch curves between text and a flat float array, and evaluates them at a beat. The
 * array's first slot holds the bits of an int32 point count, followed by three floats per point:
 * beat, value and bend. parse reads numbers one by one into an array from allocate, and print
 * writes the same layout back as text. ScratchCursor walks such an array segment by segment.
 */
#include "dsp/instruments/scratcher/ScratchCurve.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace Vantor::Q6Z::Scratcher {

namespace {

bool scratchSeparator(char c) noexcept {
    return c == ',' || c == '\n' || c == '\r' || c == ' ' || c == '\t' || c == 't';
}

// Reads the next token's number (0 when none is left or it does not parse); false for a number
// that is not finite.
bool scratchToken(const char* text, std::size_t length, std::size_t& at, float& value) noexcept {
    value = 0.0f;
    while (at < length && scratchSeparator(text[at]))
        ++at;
    const std::size_t begin = at;
    // A space does not end a token, but from_chars stops at the first character that does not fit,
    // so "1.5 x" still gives 1.5.
    while (at < length && at - begin < ScratchCurve::kTokenLength && text[at] != ',' && text[at] != '\n' &&
           text[at] != '\r' && text[at] != '\t')
        ++at;
    if (at == begin)
        return true;
    std::size_t first = begin;
    while (first < at && text[first] == ' ')
        ++first;
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    if (first < at && text[first] == '+')
        ++first;
    float parsed = 0.0f;
    const auto result = std::from_chars(text + first, text + at, parsed);
    if (result.ec == std::errc())
        value = parsed;
    return std::isfinite(value);
}

void scratchNumber(std::string& out, float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(value));
    std::size_t length = std::strlen(text);
    // snprintf follows the C locale and may write a decimal comma, which parse would take for a
    // separator.
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] == ',')
            text[i] = '.';
    // At most three of the four decimals go, so one always stays: "1.0000" becomes "1.0" and
    // "0.2500" becomes "0.25".
    for (int dropped = 0; dropped < 3 && length > 0 && text[length - 1] == '0'; ++dropped)
        --length;
    out.append(text, length);
}

} // namespace

int32_t ScratchCurve::count(const float* curve) noexcept {
    int32_t n = 0;
    if (curve != nullptr)
        std::memcpy(&n, curve, sizeof n);
    return n;
}

float* ScratchCurve::parse(const char* text, std::size_t length) {
    if (text == nullptr || length == 0)
        return nullptr;
    std::size_t at = 0;
    float first = 0.0f;
    if (!scratchToken(text, length, at, first))
        return nullptr;
    // Rounds to the nearest whole count, so 2.6 gives 3. The range is checked while still in
    // double, before the cast to int32_t could overflow.
    const double rounded = std::floor(static_cast<double>(first) + 0.5);
    if (rounded < kMinPoints || rounded > kMaxPoints)
        return nullptr;
    const auto n = static_cast<int32_t>(rounded);
    float* curve = allocate(n);
    for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(n); ++i)
        if (!scratchToken(text, length, at, curve[1 + i])) {
            delete[] curve;
            return nullptr;
        }
    return curve;
}

float* ScratchCurve::allocate(int32_t n) {
    if (n < 0 || n > kMaxPoints)
        return nullptr;
    // The trailing parentheses zero all floats. Four points take 1 + 3 × 4 = 13 floats.
    auto* curve = new float[1 + 3 * static_cast<std::size_t>(n)]();
    std::memcpy(curve, &n, sizeof n);
    return curve;
}

bool ScratchCurve::isValid(const float* curve) noexcept {
    const int32_t n = count(curve);
    // The count must be checked first, because it bounds the reads below.
    if (n < kMinPoints || n > kMaxPoints)
        return false;
    for (int32_t i = 0; i < 3 * n; ++i)
        if (!std::isfinite(curve[1 + i]))
            return false;
    return true;
}

void ScratchCurve::release(float* curve) noexcept {
    delete[] curve;
}

// The caller owns the returned text, made with new[]; the reported length leaves out the
// terminating zero.
char* ScratchCurve::print(const float* curve, int64_t* length) {
    // Built in a growing text, so numbers of any length fit (a fixed 32 bytes a point did not).
    std::string text = std::to_string(count(curve)) + "\n";
    const int32_t n = count(curve);
    for (int32_t i = 0; i < n; ++i) {
        const float* p = point(curve, i);
        if (i > 0)
            text += "\r\n";
        scratchNumber(text, p[0]);
        text += ", ";
        scratchNumber(text, p[1]);
        text += ", ";
        scratchNumber(text, p[2]);
    }
    auto* out = new char[text.size() + 1];
    std::memcpy(out, text.c_str(), text.size() + 1);
    if (length != nullptr)
        *length = static_cast<int64_t>(text.size());
    return out;
}

bool ScratchCursor::valueAt(float beats, float& value) noexcept {
    const int32_t n = ScratchCurve::count(points);
    if (n < ScratchCurve::kMinPoints)
        return false;
    // The index only moves forward here, so going back to an earlier beat needs it reset first.
    // Stopping at n - 2 keeps index + 1 a real point.
    while (index < n - 2 && beats > ScratchCurve::point(points, index + 1)[0])
        ++index;
    const float* a = ScratchCurve::point(points, index);
    const float* b = ScratchCurve::point(points, index + 1);
    const float width = b[0] - a[0];
    if (!(b[0] > beats) || !(width > 0.0f))
        return false;
    const float t = (beats - a[0]) / width;
    // The bend comes from the segment's end point and vanishes at both ends. From value 0 to 1
    // with bend 0.4, t = 0.5 gives 0.5 × (1 + 0.5 × 0.4) = 0.6.
    value = a[1] + t * ((b[1] - a[1]) + (1.0f - t) * b[2]);
    return true;
}

float ScratchCursor::lastValue() const noexcept {
    const int32_t n = ScratchCurve::count(points);
    return n > 0 ? ScratchCurve::point(points, n - 1)[1] : 0.0f;
}

} // namespace Vantor::Q6Z::Scratcher

/*
 * Converts normalised values from 0 to 1 into display texts for six kinds of parameter, and turns
 * typed text back into a value for the delay ratio, the LFO rate and Q. Each typed-text reader
 * undoes the curve its valueText shows, so the two must be changed together. A text that does not
 * parse returns the `current` argument. The conversions change no member, and the LFO rate keeps
 * its two curve factors from construction.
 */
#include "dsp/core/base/Q6ParameterTypeNamed.h"

#include "dsp/core/base/Q6TypeText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Vantor::Q6Z {

namespace {

// "%f:%f": the second number only when a colon follows the first at once.
bool readTwoFloats(const char* text, float& a, float& b) noexcept {
    // `a` and `b` come in holding the caller's defaults; without a colon `b` keeps its default, so
    // "80" reads as 80:100 for the delay ratio.
    const char* end = TypeText::readFloatAt(text, a);
    if (end == nullptr)
        return false;
    if (*end == ':')
        TypeText::readFloat(end + 1, b);
    return true;
}

} // namespace

// ---- delay ratio ------------------------------------------------------------------------

xrParameterTypeDelayRatio::xrParameterTypeDelayRatio() noexcept
    : xrParameterTypeFloat("%.2f", nullptr, 0, 0, true, 0.0f, 100.0f) {}

void xrParameterTypeDelayRatio::valueText(char* buffer, std::size_t size, float x) const {
    if (x > 0.5f)
        TypeText::formatNumber(buffer, size, "100:%.0f", static_cast<double>(150.0f - 100.0f * x));
    else
        TypeText::formatNumber(buffer, size, "%.0f:100", static_cast<double>(100.0f * x + 50.0f));
}

float xrParameterTypeDelayRatio::textToNormalised(const char* text, float current) const {
    float a = 100.0f;
    float b = 100.0f;
    if (!readTwoFloats(text, a, b))
        return current;
    // Inverts the two branches of valueText: "100:75" gives 1.5 - 0.75 = 0.75 and "75:100" gives
    // 0.75 - 0.5 = 0.25. The 0.1 limits keep the divisor away from zero; when both numbers are 0.1
    // or less, `a` itself is the result.
    float result = a;
    if (a > 0.1f && a >= b)
        result = 1.5f - b / a;
    else if (b > a && b > 0.1f)
        result = a / b - 0.5f;
    // A NaN in `a` fails both comparisons above and arrives here unchanged; std::clamp would pass
    // it on.
    if (std::isnan(result))
        return current;
    return std::clamp(result, 0.0f, 1.0f);
}

// ---- LFO rate ---------------------------------------------------------------------------

xrParameterTypeLfoRate::xrParameterTypeLfoRate(const char* unit_, float min_, float max_) noexcept
    : xrParameterTypeFloat("%.2f", unit_, 0, 0, true, min_, max_), k1(2.0f * (1.0f - min_)),
      k2(8.0f * (max_ - 2.0f + min_)) {}

// Linear below the middle, with a cubic term added above it; both halves have slope k1 at d = 0,
// so they join smoothly. With min 0.1 and max 10, k1 is 1.8 and k2 is 64.8: x = 0 gives 1 - 0.9 =
// 0.1 and x = 1 gives 1 + 0.5 * (1.8 + 16.2) = 10.
float xrParameterTypeLfoRate::normalisedToPlain(float x) const noexcept {
    const float d = x - 0.5f;
    if (d < 0.0f)
        return 1.0f + d * k1;
    return 1.0f + d * (k1 + k2 * d * d);
}

void xrParameterTypeLfoRate::valueText(char* buffer, std::size_t size, float x) const {
    const float value = normalisedToPlain(x);
    // From 9.95 on, one decimal already rounds to 10.0, so the text keeps three digits on both
    // sides of the switch.
    TypeText::formatNumber(buffer, size, value < 9.95f ? "%.2f" : "%.1f", static_cast<double>(value));
}

float xrParameterTypeLfoRate::textToNormalised(const char* text, float current) const {
    float value = 0.0f;
    if (!TypeText::readFloat(text, value) || std::isnan(value))
        return current;
    // The linear half inverts directly; a rate under min would land below 0 and is held there.
    if (value < 1.0f)
        return std::max(0.0f, (value - 1.0f) / k1 + 0.5f);
    if (value > max)
        return 1.0f;
    // The cubic half is solved by four Newton steps from the middle of its range, d = 0.25. The
    // divisor is the curve's derivative, k1 + 3 * k2 * d * d, so it has to follow any change to
    // normalisedToPlain.
    float d = 0.25f;
    for (int i = 0; i < 4; ++i)
        d -= (1.0f + d * (k1 + k2 * d * d) - value) / (k1 + 3.0f * k2 * d * d);
    return d + 0.5f;
}

// ---- LFO fade ---------------------------------------------------------------------------

xrParameterTypePlenoxLFOFade::xrParameterTypePlenoxLFOFade() noexcept
    : xrParameterTypeFloat("%.2f", nullptr, 0, 0, true, 0.0f, 1.0f) {}

// Fade-in time grows linearly to 20 s at x = 1, while the fade-out time follows the square of x:
// 0.75 shows "10.00s fadein" and 0.25 shows "5.00s fadeout". The band from 0.495 to 0.505 reads as
// no fade.
void xrParameterTypePlenoxLFOFade::valueText(char* buffer, std::size_t size, float x) const {
    if (x > 0.505f)
        TypeText::formatNumber(buffer, size, "%.2fs fadein", static_cast<double>((x - 0.5f) * 2.0f * 20.0f));
    else if (x < 0.495f)
        TypeText::formatNumber(buffer, size, "%.2fs fadeout", static_cast<double>(4.0f * x * x * 10.0f * 2.0f));
    else
        TypeText::copy(buffer, size, "No Fade");
}

// ---- LFO rate modulation ----------------------------------------------------------------

namespace {
constexpr float kRateRatios[11] = {1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f, 24.0f, 32.0f};

int rateStep(float x) noexcept { return std::clamp(static_cast<int>(20.9f * x), 0, 20); }
} // namespace

xrParameterTypeLFORateMod::xrParameterTypeLFORateMod(bool continuous_) noexcept
    : xrParameterTypeFloat("%.2f", nullptr, 0, 0, true, 0.0f, 1.0f), continuous(continuous_) {}

// Both modes are symmetric around a factor of 1 at x = 0.5 and span 1/32 to 32. Continuous: x =
// 0.6 gives d = 0.2 and a factor of 2, x = 0.4 gives 1/2. Stepped: step 12 reads entry 2 for a
// factor of 2, and step 8 reads the same entry for 1/2.
float xrParameterTypeLFORateMod::normalisedToPlain(float x) const noexcept {
    if (continuous) {
        const float d = 2.0f * x - 1.0f;
        return d >= 0.0f ? std::exp2(5.0f * d) : 1.0f / std::exp2(-5.0f * d);
    }
    const int i = rateStep(x);
    return i >= 10 ? kRateRatios[i - 10] : 1.0f / kRateRatios[10 - i];
}

void xrParameterTypeLFORateMod::valueText(char* buffer, std::size_t size, float x) const {
    if (continuous) {
        TypeText::formatNumber(buffer, size, "%.2f %%", static_cast<double>(100.0f * normalisedToPlain(x)));
        return;
    }
    const int i = rateStep(x);
    // Takes the table entry itself on both sides, since the format puts it above or below the
    // line: step 13 shows "3 / 1" and step 7 "1 / 3".
    const float ratio = i >= 10 ? kRateRatios[i - 10] : kRateRatios[10 - i];
    const double rounded = std::round(static_cast<double>(ratio) * 100.0) / 100.0;
    TypeText::formatNumber(buffer, size, i >= 10 ? "%.0f / 1" : "1 / %.0f", rounded);
}

// ---- style mix --------------------------------------------------------------------------

xrParameterTypeStyleMix::xrParameterTypeStyleMix(const char* nameA_, const char* nameB_) noexcept
    : xrParameterTypeFloat("%.2f", nullptr, 0, 0, true, 0.0f, 100.0f), nameA(nameA_ ? nameA_ : ""),
      nameB(nameB_ ? nameB_ : "") {}

// One style stays at 100 % while the other fades: x = 0.25 shows A at 100 % and B at 50 %, x =
// 0.75 the reverse. The names are kept as pointers, so the strings given to the constructor must
// outlive this object.
void xrParameterTypeStyleMix::valueText(char* buffer, std::size_t size, float x) const {
    if (size == 0)
        return;
    if (x < 0.5f)
        std::snprintf(buffer, size, "%s:100%% %s:%.0f%%", nameA, nameB, static_cast<double>(200.0f * x));
    else
        std::snprintf(buffer, size, "%s:%.0f%% %s:100%%", nameA, static_cast<double>(100.0f - 200.0f * (x - 0.5f)),
                      nameB);
}

// ---- Q ----------------------------------------------------------------------------------

xrParameterTypeQ::xrParameterTypeQ() noexcept : xrParameterTypeFloat("%.2f", nullptr, 0, 0, true, 0.5f, 10.0f) {}

void xrParameterTypeQ::valueText(char* buffer, std::size_t size, float x) const {
    TypeText::formatNumber(buffer, size, "%.2f", static_cast<double>(1.0f / (2.0f - 1.9f * x)));
}

// Solves 1 / (2 - 1.9x) for x: a Q of 1 gives 1 / 1.9, about 0.526. The limits 0.5 and 10 are
// where the formula yields 0 and 1, and the lower one also keeps zero out of the division.
float xrParameterTypeQ::textToNormalised(const char* text, float current) const {
    float value = 0.0f;
    if (!TypeText::readFloat(text, value) || std::isnan(value))
        return current;
    if (value < 0.5f)
        return 0.0f;
    if (value > 10.0f)
        return 1.0f;
    return (2.0f - 1.0f / value) / 1.9f;
}

} // namespace Vantor::Q6Z

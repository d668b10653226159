/*
 * Shows a normalised value as a compression or expansion ratio and reads a typed ratio back, using
 * a curve and its inverse that must stay matched.
 */
#include "dsp/core/base/Q6ParameterTypeRatio.h"

#include <cmath>
#include <cstring>

#include "dsp/core/base/Q6TypeText.h"

namespace Vantor::Q6Z {

xrParameterTypeRatio::xrParameterTypeRatio(const char* format_, const char* wholeFormat_, const char* prefix_) noexcept
    : xrParameterTypeFloat(format_, nullptr, 0, 0, true, 1.0f, 100.0f), wholeFormat(wholeFormat_), prefix(prefix_) {}

void xrParameterTypeRatio::valueText(char* buffer, std::size_t size, float x) const {
    const double ratio = 1.0 / (1.0 - 0.99 * static_cast<double>(x));
    // At the switch point x = 0.906 the ratio is about 9.7.
    TypeText::formatNumber(buffer, size, wholeFormat != nullptr && x > 0.906f ? wholeFormat : format, ratio);
}

float xrParameterTypeRatio::textToNormalised(const char* text, float current) const {
    if (text == nullptr)
        return current;
    // A text that begins with the prefix is read after it ("1:4" reads 4).
    if (prefix != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0)
        text += std::strlen(prefix);
    float v = 0.0f;
    if (!TypeText::readFloat(text, v) || std::isnan(v))
        return current;
    if (v < 1.0f)
        return 0.0f;
    if (v > 100.0f)
        return 1.0f;
    // Inverts the curve in valueText, with 1.010101 standing for 1 / 0.99: a ratio of 4 gives 0.75
    // * 1.010101, about 0.758.
    return (1.0f - 1.0f / v) * 1.010101f;
}

} // namespace Vantor::Q6Z

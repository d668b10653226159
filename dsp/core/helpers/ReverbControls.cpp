#include "dsp/core/helpers/ReverbControls.h"

#include <cmath>

#include "dsp/core/base/Q6TypeText.h"

namespace Vantor::Q6Z {

ReverbWidthGains reverbWidthGains(float x) noexcept {
    const float y = x - 0.49558f * (x - x * x * x);
    const float z = (1.460112f * y + 0.539888f) * 0.5f;
    const float a = reverbBlend(z);
    const float b = reverbBlend(1.0f - z);
    const float g = 1.0f - 0.404402f * y;
    return {g * (1.0f - a + b), g * (a - b)};
}

xrParameterTypeReverbTime::xrParameterTypeReverbTime() noexcept
    : xrParameterTypeFloat("%.1f", "s", 0, 0, true, 0.45f, 144.0f) {}

void xrParameterTypeReverbTime::valueText(char* buffer, std::size_t size, float x) const {
    // The curve (0.45 + x) / (1 - x) runs off to infinity at the top: past 0.99 (compared in
    // double precision, so the float nearest 0.99 already counts) the time reads "+inf".
    if (static_cast<double>(x) > 0.99) {
        TypeText::copy(buffer, size, "+inf");
        return;
    }
    TypeText::formatNumber(buffer, size, format, static_cast<double>((0.45f + x) / (1.0f - x)));
}

float xrParameterTypeReverbTime::textToNormalised(const char* text, float current) const {
    // Nothing readable keeps the current setting.
    float v = 0.0f;
    if (!TypeText::readFloat(text, v) || std::isnan(v))
        return current;
    if (v < 0.45f)
        return 0.0f;
    if (v > 144.0f)
        return 1.0f;
    return (v - 0.45f) / (v + 1.0f);
}

} // namespace Vantor::Q6Z

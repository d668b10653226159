/*
 * Formats the phase value as degrees or Random, and hands out the single shared set of types.
 */
#include "dsp/instruments/modernanalog/ModernAnalogTypes.h"

#include "dsp/core/base/Q6TypeText.h"

#include <cstdio>

namespace Vantor::Q6Z::ModernAnalog {

xrParameterTypePhase::xrParameterTypePhase() noexcept : xrParameterTypeFloat("%.2f", "", 0, 0, true, 0.0f, 1.0f) {}

void xrParameterTypePhase::valueText(char* buffer, std::size_t size, float x) const {
    if (x > 0.99f) {
        TypeText::copy(buffer, size, "Random");
        return;
    }
    // The factor is 363.6 in all, so x = 0.5 gives 181.8 and prints 182 deg.
    std::snprintf(buffer, size, "%.0f deg", static_cast<double>(x * 360.0f * 1.010101f));
}

const ModernAnalogTypes& modernAnalogTypes() {
    static const ModernAnalogTypes types;
    return types;
}

} // namespace Vantor::Q6Z::ModernAnalog

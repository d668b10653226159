/*
 * Converts between mixer amplitudes and decibels, and builds the shared output lists, in which
 * index 0 is the caller's first text and index n is "Out n". Each shared type is a function-local
 * static, built on the first call.
 */
#include "dsp/parts/patch/Q6MixerTypes.h"

#include "dsp/core/base/Q6TypeText.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Vantor::Q6Z {

namespace {

std::string mixerOutputOptions(const char* first) {
    std::string text = first;
    for (int i = 1; i <= 32; ++i)
        text += "|Out " + std::to_string(i);
    return text;
}

} // namespace

float xrParameterTypeLin_dB::normalisedToPlain(float x) const noexcept {
    if (static_cast<double>(x) < 1e-20)
        return -200.0f;
    return 20.0f * std::log10(x) + max;
}

// With a maximum of 0, "-20" gives 10 ^ -1 = 0.1. The current decibels are the starting value, so
// without a number a current 0 (-200 dB) falls below -100 and stays 0.
float xrParameterTypeLin_dB::textToNormalised(const char* text, float current) const {
    float value = normalisedToPlain(current);
    TypeText::readFloat(text, value);
    if (std::isnan(value))
        return current;
    if (value < min)
        return 0.0f;
    return std::pow(10.0f, (std::min(value, max) - max) * 0.05f);
}

const xrParameterTypeLin_dB& linDbType() {
    static const xrParameterTypeLin_dB type("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");
    return type;
}

const xrParameterTypeString& outputListType() {
    static const xrParameterTypeString type(mixerOutputOptions("None").c_str(), -1);
    return type;
}

const xrParameterTypeString& outputSelectionType() {
    static const xrParameterTypeString type(mixerOutputOptions("Patch").c_str(), -1);
    return type;
}

} // namespace Vantor::Q6Z

#pragma once
// The parameter types of a patch's send and output mixer: xrParameterTypeLin_dB, a linear
// amplitude shown in decibels (the patch's send levels), and the two 33-item output lists:
// "None|Out 1..Out 32" (the patch's output parameter) and "Patch|Out 1..Out 32" (how the mixer
// turns a normalised output setting into an output bus number).
//
// Threading: immutable once built (on first use); readable from any thread.

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"

namespace Vantor::Q6Z {

class xrParameterTypeLin_dB : public xrParameterTypedB {
public:
    using xrParameterTypedB::xrParameterTypedB;
    // -200 below 1e-20, else 20 * log10(x) + maximum.
    float normalisedToPlain(float x) const noexcept override;
    // One number in decibels (text without one keeps `current`): below the minimum 0, above the
    // maximum clamped, else 10 ^ ((number - maximum) / 20).
    float textToNormalised(const char* text, float current) const override;
};

// The process-wide instance: "%+.1f" "dB", -100..0, "-Inf" below.
const xrParameterTypeLin_dB& linDbType();
// "None|Out 1|...|Out 32".
const xrParameterTypeString& outputListType();
// "Patch|Out 1|...|Out 32".
const xrParameterTypeString& outputSelectionType();

} // namespace Vantor::Q6Z

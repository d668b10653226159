#pragma once
// Vantor::Q6Z::xrParameterTypeRatio: the ratio parameter of the dynamics processors
// (Compressor, Dyn3Compressor, Expander). A value x stands for the ratio n = 1 / (1 − 0.99x),
// 1 .. 100, shown with `format` ("%.1f:1", "1:%.1f"); with a `wholeFormat`, values above 0.906
// (n over about 10) are shown with it instead, without decimals. A typed n reads back (after a
// `prefix`, such as "1:", that begins the text); under 1 it gives 0, over 100 it gives 1, an
// unreadable text keeps the current value. Each of the three classes names its own object of
// this type as its nested ratio type (Compressor::xrParameterTypeCompressorRatio, ...).
//
// Threading: immutable once built; readable from any thread.

#include "dsp/core/base/Q6ParameterType.h"

namespace Vantor::Q6Z {

class xrParameterTypeRatio : public xrParameterTypeFloat {
public:
    xrParameterTypeRatio(const char* format, const char* wholeFormat, const char* prefix) noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    float textToNormalised(const char* text, float current) const override;

private:
    const char* wholeFormat;
    const char* prefix;
};

} // namespace Vantor::Q6Z

#pragma once
// Vantor::Q6Z named float types with texts of their own: delay ratio, LFO rate, LFO fade,
// LFO rate modulation, style mix and filter Q.
//
// Threading: immutable once built; readable from any thread.

#include "dsp/core/base/Q6ParameterType.h"

namespace Vantor::Q6Z {

// 0..100 shown as a left:right ratio ("100:50").
class xrParameterTypeDelayRatio : public xrParameterTypeFloat {
public:
    xrParameterTypeDelayRatio() noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    float textToNormalised(const char* text, float current) const override;
};

// A rate that is 1 at x = 0.5, min at 0 and max at 1 (cubic above the middle).
class xrParameterTypeLfoRate : public xrParameterTypeFloat {
public:
    xrParameterTypeLfoRate(const char* unit, float min, float max) noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    float textToNormalised(const char* text, float current) const override;
    float normalisedToPlain(float x) const noexcept override;

private:
    float k1;
    float k2;
};

class xrParameterTypePlenoxLFOFade : public xrParameterTypeFloat {
public:
    xrParameterTypePlenoxLFOFade() noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
};

class xrParameterTypeLFORateMod : public xrParameterTypeFloat {
public:
    explicit xrParameterTypeLFORateMod(bool continuous) noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    float normalisedToPlain(float x) const noexcept override;

private:
    bool continuous;
};

class xrParameterTypeStyleMix : public xrParameterTypeFloat {
public:
    xrParameterTypeStyleMix(const char* nameA, const char* nameB) noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;

private:
    const char* nameA;
    const char* nameB;
};

// Filter Q 0.5..10, shown as 1/(2 − 1.9x).
class xrParameterTypeQ : public xrParameterTypeFloat {
public:
    xrParameterTypeQ() noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    float textToNormalised(const char* text, float current) const override;
};

} // namespace Vantor::Q6Z

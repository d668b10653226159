#pragma once
// Vantor::Q6Z exponential parameter types: frequencies with SI-prefixed texts, variable
// exponential curves, times in seconds or milliseconds, and the table-interpolated form of
// any type.
//
// Threading: immutable once built (a variable curve's setCurve runs before use); readable
// from any thread.

#include "dsp/core/base/Q6ParameterType.h"

#include <array>

namespace Vantor::Q6Z {

// Kind 8: min·exp(k·x), k = ln(max/min); without a format the text takes an SI prefix.
class xrParameterTypeExp : public xrParameterTypeFloat {
public:
    xrParameterTypeExp(const char* unit, const char* format, float min, float max) noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    void unitText(char* buffer, std::size_t size, float x) const override;
    float textToNormalised(const char* text, float current) const override;
    float normalisedToPlain(float x) const noexcept override;
    int getKind() const noexcept override { return 8; }
    float plainToNormalised(float value) const noexcept;

private:
    float k;
};

// Kind 8: min + a·(exp(c·x) − 1) + b·x.
class xrParameterTypeVariableExp : public xrParameterTypeFloat {
public:
    xrParameterTypeVariableExp(const char* unit, const char* format, float min, float max, float c) noexcept;
    void setCurve(float c) noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    float textToNormalised(const char* text, float current) const override;
    float normalisedToPlain(float x) const noexcept override;
    int getKind() const noexcept override { return 8; }

protected:
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
};

// Kind 8: min + a·(exp(c·x^p) − 1) + b·x.
class xrParameterTypeVariableExpPower : public xrParameterTypeVariableExp {
public:
    xrParameterTypeVariableExpPower(const char* unit, const char* format, float min, float max, float c,
                                    float p) noexcept;
    float textToNormalised(const char* text, float current) const override;
    float normalisedToPlain(float x) const noexcept override;

private:
    float p;
    float inverseP;
};

// Kind 9: seconds, exponential; built with min ≤ 0 the first 2 % are a linear start.
class xrParameterTypeSec : public xrParameterTypeFloat {
public:
    xrParameterTypeSec(float min, float max) noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    void unitText(char* buffer, std::size_t size, float x) const override;
    float textToNormalised(const char* text, float current) const override;
    float normalisedToPlain(float x) const noexcept override;
    int getKind() const noexcept override { return 9; }
    float getSlope() const noexcept { return slope; }

private:
    float k;
    float slope;
};

// A type whose plain value is read from a 101-point table of the exact curve; parsing stays
// exact. x must lie within 0..1.
template <class Base>
class xrParameterInterpolated : public Base {
public:
    template <class... Args>
    explicit xrParameterInterpolated(Args&&... args) noexcept : Base(static_cast<Args&&>(args)...) {
        for (int i = 0; i <= 100; ++i)
            table[static_cast<std::size_t>(i)] = Base::normalisedToPlain(static_cast<float>(i) * 0.01f);
        table[101] = table[100];
    }
    float normalisedToPlain(float x) const noexcept override {
        const float t = 100.0f * x;
        const int i = static_cast<int>(t);
        const float f = t - static_cast<float>(i);
        const auto at = static_cast<std::size_t>(i < 0 ? 0 : (i > 100 ? 100 : i));
        return table[at] + (table[at + 1] - table[at]) * f;
    }

private:
    std::array<float, 102> table{};
};

} // namespace Vantor::Q6Z

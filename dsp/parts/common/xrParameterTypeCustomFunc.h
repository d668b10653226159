#pragma once
// Vantor::Q6Z::xrParameterTypeCustomFunc: a float parameter type whose plain value is a function
// of the normalised value (a plain float-to-float function, rising over 0..1). Its range is the
// function's value at 0 and at 1. Text entry clamps the typed number to that range and finds the
// normalised value by bisection on the function (at most kMaxBisections halvings, stopping when
// the interval is narrower than kTolerance); a text that is no number keeps the current value.
//
// Threading: immutable once built, like every parameter type; readable from any thread.

#include "dsp/core/base/Q6ParameterType.h"

namespace Vantor::Q6Z {

class xrParameterTypeCustomFunc : public xrParameterTypeFloat {
public:
    using Function = float (*)(float) noexcept;
    static constexpr int kMaxBisections = 10000;
    static constexpr float kTolerance = 1e-5f;

    xrParameterTypeCustomFunc(const char* format, const char* unit, Function f) noexcept
        : xrParameterTypeFloat(format, unit, 0, 0, true, f(0.0f), f(1.0f)),
          function(f) {}
    float normalisedToPlain(float x) const noexcept override { return function(x); }
    float textToNormalised(const char* text, float current) const override {
        const float target = readClamped(text, current);
        float lo = 0.0f, hi = 1.0f, mid = 0.5f;
        for (int i = 0; i < kMaxBisections; ++i) {
            mid = (lo + hi) * 0.5f;
            if (hi - lo <= kTolerance)
                break;
            if (function(mid) < target)
                lo = mid;
            else
                hi = mid;
        }
        return mid;
    }

private:
    Function function;
};

} // namespace Vantor::Q6Z

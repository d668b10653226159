#pragma once
// Vantor::Q6Z::xrParameterTypeCustomMeasurements: a parameter type over a measured curve given as
// breakpoints (normalised position, plain value), with straight lines between them. Text entry
// finds the normalised value by bisection over the curve as the type itself reads it (so a
// table-interpolated form of this type is inverted through its table).
//
// The breakpoints must rise in position from 0 to 1 and the values must not fall; a curve is
// copied in at construction and never changes.
//
// Threading: immutable once built, like every parameter type; readable from any thread.
//
// Implementation files: xrParameterTypeCustomMeasurements.cpp

#include "dsp/core/base/Q6ParameterType.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace Vantor::Q6Z {

struct MeasuredPoint {
    float position;
    float value;
};

class xrParameterTypeCustomMeasurements : public xrParameterTypeFloat {
public:
    static constexpr std::size_t kMaxPoints = 16;
    static constexpr int kMaxBisections = 10000;
    static constexpr float kTolerance = 1e-5f;

    // Points beyond kMaxPoints are ignored; the first and last values are the range.
    xrParameterTypeCustomMeasurements(const char* format, const char* unit,
                                      std::initializer_list<MeasuredPoint> points) noexcept;
    float normalisedToPlain(float x) const noexcept override;
    float textToNormalised(const char* text, float current) const override;

private:
    std::array<MeasuredPoint, kMaxPoints> curve{};
    std::size_t pointCount = 0;
};

} // namespace Vantor::Q6Z

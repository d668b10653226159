#pragma once
// Values the tests of the library's dynamics effects set and compare: a level in dB as a linear
// gain, and the normalised value of an exponential parameter row for a plain value.
#include <cmath>

namespace zorv::test::dynamics {

inline float dBToLinear(double dB) { return static_cast<float>(std::pow(10.0, dB / 20.0)); }

inline float expValue(double plain, double min, double max) {
    return static_cast<float>(std::log(plain / min) / std::log(max / min));
}

} // namespace zorv::test::dynamics

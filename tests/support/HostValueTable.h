#pragma once
// Host values that a save and restore must give back bit for bit: both ends, tiny and subnormal
// values, values just below 0.1, values between the steps of stepped parameters, and the float
// just below 1.

#include <cmath>
#include <limits>
#include <vector>

namespace zorv::test {

inline const std::vector<float>& hostValueTable() {
    static const std::vector<float> values{0.0f,
                                           1.0f,
                                           0.012345678f,
                                           1.0e-30f,
                                           std::numeric_limits<float>::denorm_min(),
                                           1.0e-39f,
                                           std::nextafter(0.1f, 0.0f),
                                           0.099999f,
                                           0.5f,
                                           0.7f,
                                           std::nextafter(1.0f, 0.0f),
                                           0.987654321f};
    return values;
}

} // namespace zorv::test

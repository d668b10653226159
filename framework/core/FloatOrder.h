#pragma once
// Non-negative floats ordered as their bit patterns: between 0 and 1 the patterns rise with the
// values, so a bisection over the patterns (not the values) ends on neighbouring floats after
// about 30 halvings. Used by the searches that find the value a parameter's map or display
// reaches.

#include <cstdint>
#include <cstring>

namespace Halvern {

inline uint32_t floatOrder(float v) noexcept {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

inline float floatAtOrder(uint32_t bits) noexcept {
    float v = 0.0f;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace Halvern

#pragma once
// Readers of module settings values shared by the module kinds: a member that must be a finite
// number, so that a damaged preset's "inf", "nan", string or null leaves the default in place.
//
// Threading: main thread (settings are read when a state is applied).

#include <picojson.h>

#include <cmath>

#include "framework/core/JsonHelpers.h"

namespace Dvk {

// `out` = the member as a float when it is a finite number (integer or not); otherwise false
// and `out` unchanged.
inline bool readFiniteFloat(const picojson::value& object, const char* key, float& out) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    double number = 0.0;
    if (member == nullptr || !Halvern::jsonReadDouble(*member, number) || !std::isfinite(number))
        return false;
    const auto value = static_cast<float>(number);
    if (!std::isfinite(value))
        return false;  // beyond the float range
    out = value;
    return true;
}

} // namespace Dvk

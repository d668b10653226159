#pragma once
// The four style variants of boxes, containers and widgets. A variant is a pointer to one of
// these constants and is recognised by that identity, never by its text. The key of a style
// value in a variant other than "default" is the key name, a dot and the variant name
// ("borderColor.hover", "radius.selected.hover").
//
// Threading: none (constants); `variantKey` is pure.

#include <string>

namespace Halvern {

inline constexpr char VARIANT_NONE[] = "default";
inline constexpr char VARIANT_HOVER[] = "hover";
inline constexpr char VARIANT_SELECTED[] = "selected";
inline constexpr char VARIANT_SELECTED_HOVER[] = "selected.hover";

using Variant = const char*;

inline std::string variantKey(const char* key, Variant variant) {
    if (variant == VARIANT_NONE)
        return key;
    return std::string(key) + "." + variant;
}

} // namespace Halvern

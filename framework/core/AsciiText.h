#pragma once
// Tests, case folding and case-blind comparison of ASCII characters for the readers of typed-in
// values (TypedValueText, NoteLengthText): unlike isspace, isdigit and tolower they do not follow
// the process's locale.
//
// Threading: pure functions, any thread.
#include <cstddef>
#include <string_view>

namespace Halvern {

constexpr bool isAsciiBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

constexpr bool isAsciiDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

constexpr char lowerAscii(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a and b are the same text but for the case of ASCII letters.
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

} // namespace Halvern

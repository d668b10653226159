#pragma once
// Tests and case folding of ASCII characters for the readers of typed-in values (TypedValueText,
// NoteLengthText): unlike isspace, isdigit and tolower they do not follow the process's locale.
//
// Threading: pure functions, any thread.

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

} // namespace Halvern

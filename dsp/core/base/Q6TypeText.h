#pragma once
// Vantor::Q6Z text helpers of the parameter types: locale-independent number printing and
// reading (a comma-decimal locale must neither change the texts nor the parsing), the
// zero-sign clean-up and a bounded copy. Every writer keeps within the caller's buffer and
// NUL-terminates it (a size of 0 writes nothing).
//
// Threading: pure functions, callable from any thread.

#include <cstddef>

namespace Vantor::Q6Z::TypeText {

// printf of one double with `format`; the locale's decimal separator is written as '.'.
void formatNumber(char* buffer, std::size_t size, const char* format, double value) noexcept;
// printf of one int with `format`.
void formatInt(char* buffer, std::size_t size, const char* format, int value) noexcept;
// Copies `text` (null reads as empty), truncated to the buffer.
void copy(char* buffer, std::size_t size, const char* text) noexcept;
// Appends `text` after what the buffer holds, truncated to the buffer.
void append(char* buffer, std::size_t size, const char* text) noexcept;
// "-0.0" becomes "0.0", "+0" becomes "0"; "-0.5" stays.
void cleanZeroSign(char* buffer) noexcept;
// Reads a float like "%f" from the start of `text` (leading white space and one sign allowed,
// '.' as decimal point whatever the locale); returns false and leaves `value` when none.
bool readFloat(const char* text, float& value) noexcept;
// As readFloat; answers the character after the number, or null (value left) when none.
const char* readFloatAt(const char* text, float& value) noexcept;
// Reads an int like "%d"; returns false and leaves `value` when none.
bool readInt(const char* text, int& value) noexcept;
// Skips leading white space.
const char* skipBlanks(const char* text) noexcept;
// A new copy of `text` (release it with delete[]), or null for a null or empty text. Allocates:
// for building types, never on the audio thread.
char* duplicateText(const char* text);

} // namespace Vantor::Q6Z::TypeText

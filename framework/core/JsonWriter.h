#pragma once
// The system's own JSON text writer: the fixed layout and number format of every saved state.
//
// Layout: an object is "{", newline, then one member per line indented with one tab per open
// object ("key":value, no spaces), members in ascending byte order of their keys, separated by
// "," and newline, then newline, the closing indentation and "}". An empty object is "{",
// two newlines, the indentation and "}". Arrays stay on one line ("[1,2]") and do not add
// indentation. Strings escape '"', '\\' and '/', use \b \f \n \r \t, and write every other
// byte below 0x20 and 0x7F as \u00xx; bytes from 0x80 up are copied.
//
// Numbers (kind 2) use eight decimals with trailing zeros removed, keeping at least one
// decimal: 2 -> 2.0, 1.123456789 -> 1.12345679, 1e-9 -> 0.0, -1e-9 -> -0.0. A number that is
// exactly a float and that eight decimals would not give back (as a double narrowed to float)
// is written in fixed notation with the fewest digits that do: 0.012345678f -> 0.012345678,
// 1e-9f -> 0.000000001. NaN is written as 0.0. The text never depends on the process locale.
// Integers (kind 3) are written in decimal.
//
// The engine calls the writer by its own names, Dvk::writeJsonValue and Dvk::jsonValueToString
// (engine/project/JsonText.h).
//
// Threading: pure functions.

#include <picojson.h>

#include <string>

namespace Halvern {

// The text of one number in the writer's format (see above).
std::string formatJsonNumber(double value);
void appendJsonNumber(std::string& text, double value);
// A JSON string literal of the bytes, escaped as above.
void appendJsonString(std::string& text, const std::string& bytes);

// Appends the JSON text of `value` to `text`; `depth` is the number of objects open around it.
void writeJsonValue(const picojson::value& value, std::string& text, int depth = 0);

// The text of one scalar (null, boolean, number, integer); for a string its raw bytes, for an
// array "array" and for an object "object".
std::string jsonValueToString(const picojson::value& value);

} // namespace Halvern

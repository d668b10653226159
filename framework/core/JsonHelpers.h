#pragma once
// Safe access to picojson values.
//
// The build defines PICOJSON_USE_INT64, so a parsed literal without fraction or exponent is
// an integer (kind 3) and everything else a number (kind 2). picojson's get<double>() on an
// integer silently turns the stored value into a double (and is<double>() is true for both
// kinds), so code here never calls get<double>() on a value that may hold an integer: the
// readers below take either kind without changing the value.
//
// picojson's parser throws std::overflow_error for a number literal outside the double range
// ("1e999"); `parseJson` turns that into an ordinary parse error.
//
// Every JSON text the system reads goes through `parseJson`, which bounds the nesting of
// arrays and objects together to kMaxJsonNesting levels: picojson's own reader bounds arrays
// only and descends into objects by recursion without limit, so a few hundred kilobytes of
// "{"a":{"a":... would overflow the stack. A deeper document is refused with a parse error.
// Parse error texts quote at most kMaxJsonErrorQuoteBytes bytes of the input.
//
// Threading: pure functions over the values passed in, except the last-error text, which is
// picojson's one process-wide text (unguarded, as in picojson).

#include <picojson.h>

#include <cstdint>
#include <istream>
#include <string>

namespace Halvern {

// The kinds of a JSON value, numbered as the state format numbers them.
enum class JsonKind { Null = 0, Boolean = 1, Number = 2, Integer = 3, String = 4, Array = 5, Object = 6 };
JsonKind jsonKind(const picojson::value& value);

// True when the value is an object that has `key` and the member is a string.
bool jsonHasString(const picojson::value& object, const std::string& key);
// True when `object` has `key` holding a JSON integer literal (not a number with a fraction).
bool jsonHasInteger(const picojson::value& object, const std::string& key);

// The member `key` of an object, or null when the value is no object or has no such member.
const picojson::value* jsonMember(const picojson::value& object, const std::string& key);
picojson::value* jsonMember(picojson::value& object, const std::string& key);

// Typed members of an object: true and `out` set when the member exists and is of that kind
// (a boolean; a string; a JSON integer literal — a number with a fraction or an exponent is not
// one); otherwise false and `out` unchanged.
bool jsonGetBool(const picojson::value& object, const std::string& key, bool& out);
bool jsonGetString(const picojson::value& object, const std::string& key, std::string& out);
bool jsonGetInteger(const picojson::value& object, const std::string& key, int64_t& out);
// A member read as jsonReadInt64 reads it (an integer, or a number truncated toward zero): true
// and `out` set when it is one; otherwise false and `out` unchanged.
bool jsonGetInt64(const picojson::value& object, const std::string& key, int64_t& out);

// True for an integer (kind 3) or a number (kind 2).
bool jsonIsNumber(const picojson::value& value);
// Reads an integer or number as double without changing the value. False for other kinds.
bool jsonReadDouble(const picojson::value& value, double& out);
// Reads an integer or number that is finite as a float (a number beyond a float's range would
// become infinite, which no state can save: JSON has no infinity). False otherwise, `out` unchanged.
bool jsonReadFloat(const picojson::value& value, float& out);
// Reads an integer, or a number truncated toward zero (clamped to the int64 range), without
// changing the value. False for other kinds.
bool jsonReadInt64(const picojson::value& value, int64_t& out);
double jsonToDouble(const picojson::value& value, double fallback);
int64_t jsonToInt64(const picojson::value& value, int64_t fallback);

// Levels of arrays and objects open at once that a document may have (the top value is level 1).
constexpr size_t kMaxJsonNesting = 128;
// Bytes of the input that a parse error text quotes after "near: ".
constexpr size_t kMaxJsonErrorQuoteBytes = 60;

// Parses `text` into `out`. On failure returns false, leaves `out` unchanged and puts the
// parser's message into `error`. Never throws for bad input.
bool parseJson(const std::string& text, picojson::value& out, std::string& error);
// The same, except that on a syntax error `out` holds what was built before it (the members
// and elements read so far, the value at the error left null).
bool parseJsonKeepingPartial(const std::string& text, picojson::value& out, std::string& error);
// The same for a whole stream (read to its end).
bool parseJson(std::istream& stream, picojson::value& out, std::string& error);

// Checks that `text` parses as parseJson parses it, without building the value: true, or false
// with the error text parseJson gives for it. When `topIsObject` is set it tells whether the
// text is a JSON object. For checks and log lines that need no value (much cheaper than a
// parse on large documents).
bool checkJson(const std::string& text, std::string& error, bool* topIsObject = nullptr);

// picojson's process-wide last-error text (set by file loads).
const std::string& jsonLastError();
void setJsonLastError(const std::string& message);

} // namespace Halvern

#pragma once
// Base64 without padding, as the engine stores binary data inside JSON state.
//
// Encoding uses the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/"), most significant
// bits first, and never writes "=": 1 byte gives 2 characters, 2 bytes 3, 3 bytes 4. Decoding
// skips every character outside the alphabet (white space and "=" included) and drops leftover
// bits at the end, so padded text from other encoders reads back too.
//
// Threading: pure functions, callable from any thread.

#include <cstddef>
#include <string>

namespace Halvern {

std::string encodeBase64(const void* bytes, size_t length);
std::string decodeBase64(const std::string& text);

} // namespace Halvern

#pragma once
// The number readers of style values, after the scanf patterns the style syntax is written in
// ("%d", "%x", "%f", "10x20", "(%d, %d)"), but defined for every input: numbers beyond the
// 32-bit (or float) range saturate instead of being undefined.
//
// Threading: any thread; no state.

#include <cstdint>

namespace Halvern::StyleNumbers {

// Matches `text` against `pattern` as scanf would with only "%d" conversions: a blank in the
// pattern skips any blanks (none included), "%d" skips blanks and reads an optionally signed
// decimal (saturated to int32), any other character must match. Answers how many of at most
// `count` numbers were read before the first mismatch.
int scan(const char* text, const char* pattern, int32_t* numbers, int count);

// "%x": blanks, an optional "0x"/"0X", hexadecimal digits (saturated to 0xFFFFFFFF); false
// when no digit follows.
bool scanHex(const char* text, uint32_t& value);

// "%f": a decimal float (saturated to +-FLT_MAX); false when no number starts the text.
bool scanFloat(const char* text, float& value);

} // namespace Halvern::StyleNumbers

/*
 * Turns style text into numbers by walking a pointer over a null-terminated string. Decimal and
 * hexadecimal digits are accumulated in 64 bits and capped at every step, while floats go through
 * strtod and are clamped afterwards. Text after the number is not examined, and a failed read
 * leaves the caller's value untouched.
 */
#include "framework/gui/StyleNumbers.h"

#include <cctype>
#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace Halvern::StyleNumbers {

namespace {

void skipBlanks(const char*& at) {
    while (*at != '\0' && std::isspace(static_cast<unsigned char>(*at)))
        ++at;
}

bool readDecimal(const char*& at, int32_t& value) {
    skipBlanks(at);
    const char* p = at;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    int64_t magnitude = 0;
    // One above the largest int32, so that "-2147483648" stays exact; the clamp below brings a
    // positive 2147483648 down to 2147483647.
    const int64_t limit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        magnitude = std::min<int64_t>(limit, magnitude * 10 + (*p - '0'));
    const int64_t signedValue = negative ? -magnitude : magnitude;
    value = static_cast<int32_t>(std::clamp<int64_t>(signedValue, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()));
    at = p;
    return true;
}

} // namespace

// With "%dx%d", the text "10x20" gives 2, while "10-20" stops at the "x" and gives 1. Matching
// also ends once count numbers are read, so a closing bracket after the last one goes unchecked.
int scan(const char* text, const char* pattern, int32_t* numbers, int count) {
    int read = 0;
    const char* at = text;
    for (const char* p = pattern; *p != '\0' && read < count; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            if (!readDecimal(at, numbers[read]))
                return read;
            ++read;
            ++p;
        } else if (std::isspace(static_cast<unsigned char>(*p))) {
            skipBlanks(at);
        } else if (*at == *p) {
            ++at;
        } else {
            return read;
        }
    }
    return read;
}

bool scanHex(const char* text, uint32_t& value) {
    const char* at = text;
    skipBlanks(at);
    // The prefix is skipped only if a hex digit follows; "0xg" therefore reads as the plain digit
    // 0.
    if (at[0] == '0' && (at[1] == 'x' || at[1] == 'X') && std::isxdigit(static_cast<unsigned char>(at[2])))
        at += 2;
    if (!std::isxdigit(static_cast<unsigned char>(*at)))
        return false;
    uint64_t v = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*at)); ++at) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*at)));
        v = std::min<uint64_t>(0xFFFFFFFFull + 1, v * 16 + uint64_t(c <= '9' ? c - '0' : c - 'a' + 10));
    }
    value = static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFull));
    return true;
}

bool scanFloat(const char* text, float& value) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // NaN has to be refused here because clamp would let it through; infinity becomes FLT_MAX with
    // its sign.
    if (end == text || std::isnan(v))
        return false;
    value = static_cast<float>(std::clamp(v, double(-FLT_MAX), double(FLT_MAX)));
    return true;
}

} // namespace Halvern::StyleNumbers

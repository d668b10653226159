/*
 * Prints and reads parameter numbers in caller-owned text, with '.' as the decimal point whatever
 * the locale. Printing goes through snprintf, and floating-point output is then repaired for the
 * locale's separator and for a negative zero. Reading uses std::from_chars, which ignores the
 * locale but takes neither leading blanks nor a plus sign, so those are stepped over first. Text
 * after the number is no error.
 */
#include "dsp/core/base/Q6TypeText.h"

#include <cctype>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>

namespace Vantor::Q6Z::TypeText {

namespace {

void fixDecimalPoint(char* buffer) noexcept {
    const lconv* conv = std::localeconv();
    // A missing or empty separator counts as '.', which leaves the text as printed.
    const char point = (conv != nullptr && conv->decimal_point != nullptr) ? conv->decimal_point[0] : '.';
    if (point == '.' || point == '\0')
        return;
    for (char* p = buffer; *p != '\0'; ++p)
        if (*p == point)
            *p = '.';
}

// A number written as zero keeps no minus sign ("-0.0" from a value that rounds to zero from
// below): a display shows "0.0".
void dropNegativeZero(char* buffer) noexcept {
    if (buffer[0] != '-')
        return;
    bool digits = false;
    const char* p = buffer + 1;
    for (; (*p >= '0' && *p <= '9') || *p == '.'; ++p) {
        if (*p >= '1' && *p <= '9')
            return;
        digits = digits || *p == '0';
    }
    // Only a plain zero loses its sign: "-0.0 dB" becomes "0.0 dB", while "-inf" has no digits and
    // "-0.0e+00" has an exponent, so both stay.
    if (!digits || *p == 'e' || *p == 'E')
        return;
    // The old length equals the remaining characters plus the NUL, so the terminator moves too.
    std::memmove(buffer, buffer + 1, std::strlen(buffer));
}

} // namespace

void formatNumber(char* buffer, std::size_t size, const char* format, double value) noexcept {
    if (size == 0)
        return;
    buffer[0] = '\0';
    if (format == nullptr)
        return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buffer, size, format, value);
#pragma GCC diagnostic pop
    // The separator comes first: dropNegativeZero knows only '.', so it would stop at the comma of
    // "-0,5", see just a zero and drop the sign.
    fixDecimalPoint(buffer);
    dropNegativeZero(buffer);
}

void formatInt(char* buffer, std::size_t size, const char* format, int value) noexcept {
    if (size == 0)
        return;
    buffer[0] = '\0';
    if (format == nullptr)
        return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // `format` must consume exactly one int; snprintf cuts a longer result to the buffer.
    std::snprintf(buffer, size, format, value);
#pragma GCC diagnostic pop
}

void copy(char* buffer, std::size_t size, const char* text) noexcept {
    if (size == 0)
        return;
    // Emptying the buffer makes append start at its beginning, so `text` must not point into
    // `buffer`.
    buffer[0] = '\0';
    append(buffer, size, text);
}

void append(char* buffer, std::size_t size, const char* text) noexcept {
    if (size == 0 || text == nullptr)
        return;
    // The buffer must already hold a terminated text shorter than `size`. One place stays reserved
    // for the NUL: with size 8, "12.5" plus " dB" just fits.
    std::size_t used = std::strlen(buffer);
    while (*text != '\0' && used + 1 < size)
        buffer[used++] = *text++;
    buffer[used] = '\0';
}

void cleanZeroSign(char* buffer) noexcept {
    if ((buffer[0] != '-' && buffer[0] != '+') || buffer[1] != '0')
        return;
    // The scan covers the whole text, unit included, so a digit from 1 to 9 anywhere after the
    // zero keeps the sign.
    for (const char* p = buffer + 2; *p != '\0'; ++p)
        if (*p >= '1' && *p <= '9')
            return;
    std::memmove(buffer, buffer + 1, std::strlen(buffer));
}

const char* skipBlanks(const char* text) noexcept {
    // isspace is undefined for negative char values, hence the cast.
    while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    return text;
}

// Past the blanks and an optional sign ('-' sets `negative`).
const char* signedStart(const char* text, bool& negative) noexcept {
    const char* p = skipBlanks(text);
    negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    return p;
}

const char* readFloatAt(const char* text, float& value) noexcept {
    if (text == nullptr)
        return nullptr;
    bool negative = false;
    const char* p = signedStart(text, negative);
    // One sign only, as "%f" reads it: "+-5" holds no number (from_chars would take the second).
    if (*p == '+' || *p == '-')
        return nullptr;
    const char* end = p + std::strlen(p);
    float parsed = 0.0f;
    const auto result = std::from_chars(p, end, parsed, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument)
        return nullptr;
    // A number outside the range of float reads as 0 and still counts as found: "1e99" gives 0 and
    // the position after it.
    if (result.ec == std::errc::result_out_of_range)
        parsed = 0.0f;
    value = negative ? -parsed : parsed;
    return result.ptr;
}

bool readFloat(const char* text, float& value) noexcept { return readFloatAt(text, value) != nullptr; }

bool readInt(const char* text, int& value) noexcept {
    if (text == nullptr)
        return false;
    bool negative = false;
    const char* p = signedStart(text, negative);
    if (*p == '+' || *p == '-')
        return false;
    int parsed = 0;
    // Reading ends at the first non-digit, so "12abc" gives 12.
    const auto result = std::from_chars(p, p + std::strlen(p), parsed);
    if (result.ec == std::errc::invalid_argument)
        return false;
    value = negative ? -parsed : parsed;
    return true;
}

char* duplicateText(const char* text) {
    if (text == nullptr || text[0] == '\0')
        return nullptr;
    const std::size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

} // namespace Vantor::Q6Z::TypeText

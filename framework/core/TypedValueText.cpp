/*
 * Reads the text of a parameter value as a dimension, a quantity in base units and the step of its
 * last digit, and compares such readings or plain texts. readTypedValue trims the text and offers
 * it to one reader after another until one accepts the whole of it. Numbers pass through
 * copyNumber, which normalises the spelling into a stack buffer, and then through std::from_chars,
 * which ignores the locale. takeNumber moves the caller's view past the number, so the caller
 * judges the remainder as a unit, an end or a reason to refuse.
 */
#include "framework/core/TypedValueText.h"

#include "framework/core/AsciiText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>

namespace Halvern {

namespace {

std::string_view trimmedText(std::string_view text) noexcept {
    while (!text.empty() && isAsciiBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char localeDecimalPoint() noexcept {
    const lconv* conv = std::localeconv();
    return conv != nullptr && conv->decimal_point != nullptr && conv->decimal_point[0] != '\0' ? conv->decimal_point[0]
                                                                                               : '.';
}

// An i at or past the end gives 0, so callers may pass i + 1 without checking it first.
size_t digitsAt(std::string_view text, size_t i) noexcept {
    size_t n = 0;
    while (i + n < text.size() && isAsciiDigit(text[i + n]))
        ++n;
    return n;
}

// The longest number text the readers take (longer ones are no parameter value).
constexpr size_t kMaxNumberText = 64;

// A number written at the start of `text`, copied into `out` in the form from_chars reads: an
// optional "-" (a "+" is dropped), digits with an optional decimal point, optional exponent.
// The decimal point may be written as a comma ("4,00 kHz"); a comma followed by exactly three
// digits is a thousands separator instead ("1,000 Hz"), unless the process locale writes
// decimal commas, where every comma is the decimal point. Answers the characters of `text`
// taken (0 when no number starts there) and the count of digits after the decimal point.
size_t copyNumber(std::string_view text, char (&out)[kMaxNumberText], size_t& length, int& fraction) noexcept {
    size_t i = 0;
    length = 0;
    fraction = 0;
    // length keeps counting after the buffer is full, so the check at the end can tell that the
    // text was too long. At most 63 characters are stored, which leaves room for the terminating
    // zero.
    auto put = [&](char c) {
        if (length + 1 < kMaxNumberText)
            out[length] = c;
        ++length;
    };
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        if (text[i] == '-')
            put('-');
        ++i;
    }
    size_t mantissaDigits = 0;
    // Each pass copies one run of digits and skips a grouping comma after it, so "1,234,567" gives
    // 1234567 where the locale has no decimal comma. "1,0000" leaves the loop after the 1, because
    // four digits follow its comma.
    for (size_t n = digitsAt(text, i); n > 0; n = digitsAt(text, i)) {
        for (size_t k = 0; k < n; ++k)
            put(text[i + k]);
        i += n;
        mantissaDigits += n;
        // Thousands groups: a comma and three digits, not followed by a fourth.
        const bool grouped = i < text.size() && text[i] == ',' && digitsAt(text, i + 1) == 3 &&
                             localeDecimalPoint() != ',';
        if (!grouped)
            break;
        ++i;
    }
    // A comma the loop did not skip is a decimal point if digits stand on both sides of it:
    // "1,234,5" can thus become 1234.5, while the comma of "5," is not taken.
    const bool commaPoint = text.size() > i && text[i] == ',' && mantissaDigits > 0 && digitsAt(text, i + 1) > 0;
    if (i < text.size() && (text[i] == '.' || commaPoint)) {
        put('.');
        ++i;
        const size_t n = digitsAt(text, i);
        for (size_t k = 0; k < n; ++k)
            put(text[i + k]);
        i += n;
        fraction = static_cast<int>(n);
        mantissaDigits += n;
    }
    // A lone sign, "." and "E3" end here; readTypedValue then goes on to read "E3" as a note.
    if (mantissaDigits == 0)
        return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '-' || text[j] == '+'))
            ++j;
        // An e without digits after it stays in the text: "5e" takes just the 5.
        if (digitsAt(text, j) > 0) {
            put('e');
            // A plus in the exponent is dropped, because the integer from_chars in takeNumber does
            // not accept one.
            if (text[i + 1] == '-')
                put('-');
            const size_t n = digitsAt(text, j);
            for (size_t k = 0; k < n; ++k)
                put(text[j + k]);
            i = j + n;
        }
    }
    if (length >= kMaxNumberText)
        return 0;
    out[length] = '\0';
    return i;
}

// A number written at the start of `text` (copyNumber). `text` is advanced past it;
// `resolution` is the step of its last digit.
std::optional<double> takeNumber(std::string_view& text, double& resolution) noexcept {
    char number[kMaxNumberText];
    size_t length = 0;
    int fraction = 0;
    const size_t taken = copyNumber(text, number, length, fraction);
    if (taken == 0)
        return std::nullopt;
    double value = 0.0;
    const auto read = std::from_chars(number, number + length, value, std::chars_format::general);
    if (read.ec != std::errc() || read.ptr != number + length || !std::isfinite(value))
        return std::nullopt;
    int exponent = 0;
    // strchr depends on the zero that copyNumber writes after the number; the buffer beyond it is
    // uninitialised.
    if (const char* e = std::strchr(number, 'e')) {
        const auto readExponent = std::from_chars(e + 1, number + length, exponent);
        if (readExponent.ec != std::errc())
            return std::nullopt;
    }
    // "1.5e3" has exponent 3 and one decimal, so its last digit is worth 10^(3 - 1) = 100.
    resolution = std::pow(10.0, static_cast<double>(exponent - fraction));
    text.remove_prefix(taken);
    return value;
}

struct Unit {
    std::string_view name;
    ValueDimension dimension;
    double factor;
};

constexpr Unit kUnits[] = {
    {"%", ValueDimension::percent, 1.0},     {"hz", ValueDimension::frequency, 1.0},
    {"khz", ValueDimension::frequency, 1e3}, {"mhz", ValueDimension::frequency, 1e-3},
    {"s", ValueDimension::time, 1.0},        {"sec", ValueDimension::time, 1.0},
    {"ms", ValueDimension::time, 1e-3},      {"msec", ValueDimension::time, 1e-3},
    {"db", ValueDimension::level, 1.0},      {"k", ValueDimension::none, 1e3},
};

std::optional<TypedValue> readNumberWithUnit(std::string_view text) noexcept {
    TypedValue value;
    const std::optional<double> number = takeNumber(text, value.resolution);
    if (!number)
        return std::nullopt;
    const std::string_view unit = trimmedText(text);
    value.quantity = *number;
    if (unit.empty())
        return value;
    // The remainder must equal a unit name as a whole. "250 ms" becomes 0.25 s with a step of
    // 0.001 s; "5 apples" matches no entry and is refused.
    for (const Unit& known : kUnits) {
        if (equalsIgnoringAsciiCase(unit, known.name)) {
            value.dimension = known.dimension;
            value.quantity *= known.factor;
            value.resolution *= known.factor;
            return value;
        }
    }
    return std::nullopt;
}

std::optional<TypedValue> readSilence(std::string_view text) noexcept {
    // Each word is matched as a prefix and what follows must be blank or "dB", so "-inf dB" passes
    // and "-info" does not.
    for (std::string_view word : {std::string_view("-oo"), std::string_view("-inf")}) {
        if (text.size() < word.size() || !equalsIgnoringAsciiCase(text.substr(0, word.size()), word))
            continue;
        const std::string_view rest = trimmedText(text.substr(word.size()));
        if (rest.empty() || equalsIgnoringAsciiCase(rest, "db"))
            return TypedValue{ValueDimension::level, -std::numeric_limits<double>::infinity(), 0.1};
    }
    return std::nullopt;
}

std::optional<TypedValue> readNoteName(std::string_view text) noexcept {
    // Semitones of C, D, E, F, G, A, B above C.
    constexpr int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};
    if (text.size() < 2)
        return std::nullopt;
    const char letter = lowerAscii(text[0]);
    if (letter < 'a' || letter > 'g')
        return std::nullopt;
    // The table is indexed from the letter A: a gives 9, b gives 11 and c gives 0.
    int semitone = kSemitones[letter - 'a'];
    size_t i = 1;
    if (text[i] == '#') {
        ++semitone;
        ++i;
    } else if (text[i] == 'b' && i + 1 < text.size() && (isAsciiDigit(text[i + 1]) || text[i + 1] == '-')) {
        --semitone;
        ++i;
    }
    const bool negative = i < text.size() && text[i] == '-';
    if (negative)
        ++i;
    // One to three characters must remain for the octave, which refuses a missing one and keeps
    // the int arithmetic far from overflow.
    if (i == text.size() || text.size() - i > 3)
        return std::nullopt;
    int octave = 0;
    for (; i < text.size(); ++i) {
        if (!isAsciiDigit(text[i]))
            return std::nullopt;
        octave = octave * 10 + (text[i] - '0');
    }
    if (negative)
        octave = -octave;
    // "Bb-1" gives 12 x -1 + 10 = -2. "Cb3" gives 36 - 1 = 35, the same as "B2".
    return TypedValue{ValueDimension::note, 12.0 * octave + semitone, 1.0};
}

std::optional<TypedValue> readBalance(std::string_view text) noexcept {
    if (text.size() == 1) {
        switch (lowerAscii(text[0])) {
        case 'l': return TypedValue{ValueDimension::balance, 0.0, 1.0};
        case 'c': return TypedValue{ValueDimension::balance, 50.0, 1.0};
        case 'r': return TypedValue{ValueDimension::balance, 100.0, 1.0};
        default: return std::nullopt;
        }
    }
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view leftText = trimmedText(text.substr(0, colon));
    std::string_view rightText = trimmedText(text.substr(colon + 1));
    double leftStep = 1.0, rightStep = 1.0;
    const std::optional<double> left = takeNumber(leftText, leftStep);
    const std::optional<double> right = takeNumber(rightText, rightStep);
    // Each side must be used up by its number, and a zero sum is refused because it is the divisor
    // below: "0:0" gives nothing, "1:3" gives 75.
    if (!left || !right || !leftText.empty() || !rightText.empty() || *left + *right == 0.0)
        return std::nullopt;
    return TypedValue{ValueDimension::balance, 100.0 * *right / (*left + *right), 1.0};
}

} // namespace

std::optional<TypedValue> readTypedValue(std::string_view text) noexcept {
    text = trimmedText(text);
    if (text.empty())
        return std::nullopt;
    for (std::string_view word : {"on", "true", "yes"})
        if (equalsIgnoringAsciiCase(text, word))
            return TypedValue{ValueDimension::onOff, 1.0, 1.0};
    for (std::string_view word : {"off", "false", "no"})
        if (equalsIgnoringAsciiCase(text, word))
            return TypedValue{ValueDimension::onOff, 0.0, 1.0};
    if (auto silence = readSilence(text))
        return silence;
    // A reader that refuses leaves `text` as it was for the next one. "70:30" fails as a number,
    // since ":30" is no unit, then as a note, since it starts with a digit, and so reaches
    // readBalance.
    if (auto number = readNumberWithUnit(text))
        return number;
    if (auto note = readNoteName(text))
        return note;
    return readBalance(text);
}

std::optional<float> readLeadingNumber(std::string_view text) noexcept {
    while (!text.empty() && isAsciiBlank(text.front()))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // With the plus stripped, copyNumber would accept another sign, so "+-5" has to be refused
        // here.
        if (!text.empty() && (text.front() == '-' || text.front() == '+'))
            return std::nullopt;
    }
    char number[kMaxNumberText];
    size_t length = 0;
    int fraction = 0;
    if (copyNumber(text, number, length, fraction) == 0)
        return std::nullopt;
    float x = 0.0f;
    const auto result = std::from_chars(number, number + length, x, std::chars_format::general);
    // The range is that of float: "1e39" gives nothing here, although takeNumber reads it as a
    // double.
    if (result.ec != std::errc() || !std::isfinite(x))
        return std::nullopt;
    return x;
}

bool sameShownText(std::string_view a, std::string_view b) noexcept {
    size_t i = 0, j = 0;
    for (;;) {
        while (i < a.size() && isAsciiBlank(a[i]))
            ++i;
        while (j < b.size() && isAsciiBlank(b[j]))
            ++j;
        // Blanks on both sides are already skipped at this point, so trailing ones do not count,
        // and the texts match only if both end together.
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (lowerAscii(a[i]) != lowerAscii(b[j]))
            return false;
        ++i;
        ++j;
    }
}

bool sameQuantity(const TypedValue& a, const TypedValue& b) noexcept {
    if (a.dimension != b.dimension)
        return false;
    // Exact equality comes first so that two silences match: subtracting equal infinities would
    // give NaN.
    if (a.quantity == b.quantity)
        return true;
    // The tolerance follows the larger magnitude: 1000 and 1000.0005 match (0.0005 is within
    // 0.001), 1000 and 1000.002 do not. Without the isfinite test, silence would match every
    // finite level, since infinity <= infinity holds.
    const double scale = std::fmax(std::fabs(a.quantity), std::fabs(b.quantity));
    return std::isfinite(scale) && std::fabs(a.quantity - b.quantity) <= 1e-6 * scale;
}

} // namespace Halvern

#include "framework/core/TypedValueText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Halvern {

namespace {

bool isBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

char lowerAscii(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trimmedText(std::string_view text) noexcept {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// A number written at the start of `text`: optional sign, digits with an optional decimal
// point, optional exponent. `text` is advanced past it; `resolution` is the step of its last
// digit.
std::optional<double> takeNumber(std::string_view& text, double& resolution) noexcept {
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    const size_t digitsStart = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    int fraction = 0;
    size_t mantissaDigits = i - digitsStart;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++fraction;
        }
        mantissaDigits += static_cast<size_t>(fraction);
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    int exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '-' || text[j] == '+'))
            ++j;
        if (j < text.size() && isDigit(text[j])) {
            const char* exponentEnd = text.data() + text.size();
            const auto read =
                std::from_chars(text.data() + (text[i + 1] == '+' ? i + 2 : i + 1), exponentEnd, exponent);
            if (read.ec != std::errc())
                return std::nullopt;
            i = static_cast<size_t>(read.ptr - text.data());
        }
    }
    // from_chars takes no "+" sign.
    const size_t numberStart = text[0] == '+' ? 1 : 0;
    double value = 0.0;
    const auto read = std::from_chars(text.data() + numberStart, text.data() + i, value, std::chars_format::general);
    if (read.ec != std::errc() || read.ptr != text.data() + i || !std::isfinite(value))
        return std::nullopt;
    resolution = std::pow(10.0, static_cast<double>(exponent - fraction));
    text.remove_prefix(i);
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
    {"db", ValueDimension::level, 1.0},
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
    for (const Unit& known : kUnits) {
        if (equalsIgnoringCase(unit, known.name)) {
            value.dimension = known.dimension;
            value.quantity *= known.factor;
            value.resolution *= known.factor;
            return value;
        }
    }
    return std::nullopt;
}

std::optional<TypedValue> readSilence(std::string_view text) noexcept {
    for (std::string_view word : {std::string_view("-oo"), std::string_view("-inf")}) {
        if (text.size() < word.size() || !equalsIgnoringCase(text.substr(0, word.size()), word))
            continue;
        const std::string_view rest = trimmedText(text.substr(word.size()));
        if (rest.empty() || equalsIgnoringCase(rest, "db"))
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
    int semitone = kSemitones[letter - 'a'];
    size_t i = 1;
    if (text[i] == '#') {
        ++semitone;
        ++i;
    } else if (text[i] == 'b' && i + 1 < text.size() && (isDigit(text[i + 1]) || text[i + 1] == '-')) {
        --semitone;
        ++i;
    }
    const bool negative = i < text.size() && text[i] == '-';
    if (negative)
        ++i;
    if (i == text.size() || text.size() - i > 3)
        return std::nullopt;
    int octave = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i]))
            return std::nullopt;
        octave = octave * 10 + (text[i] - '0');
    }
    if (negative)
        octave = -octave;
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
    if (!left || !right || !leftText.empty() || !rightText.empty() || *left + *right == 0.0)
        return std::nullopt;
    return TypedValue{ValueDimension::balance, 100.0 * *right / (*left + *right), 1.0};
}

} // namespace

std::optional<TypedValue> readTypedValue(std::string_view text) noexcept {
    text = trimmedText(text);
    if (text.empty())
        return std::nullopt;
    if (equalsIgnoringCase(text, "on"))
        return TypedValue{ValueDimension::onOff, 1.0, 1.0};
    if (equalsIgnoringCase(text, "off"))
        return TypedValue{ValueDimension::onOff, 0.0, 1.0};
    if (auto silence = readSilence(text))
        return silence;
    if (auto number = readNumberWithUnit(text))
        return number;
    if (auto note = readNoteName(text))
        return note;
    return readBalance(text);
}

std::optional<float> readLeadingNumber(std::string_view text) noexcept {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    float x = 0.0f;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), x, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(x))
        return std::nullopt;
    return x;
}

bool sameShownText(std::string_view a, std::string_view b) noexcept {
    size_t i = 0, j = 0;
    for (;;) {
        while (i < a.size() && isBlank(a[i]))
            ++i;
        while (j < b.size() && isBlank(b[j]))
            ++j;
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
    if (a.quantity == b.quantity)
        return true;
    const double scale = std::fmax(std::fabs(a.quantity), std::fabs(b.quantity));
    return std::isfinite(scale) && std::fabs(a.quantity - b.quantity) <= 1e-6 * scale;
}

} // namespace Halvern

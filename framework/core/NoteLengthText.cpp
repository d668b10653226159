#include "framework/core/NoteLengthText.h"

#include "framework/core/AsciiText.h"

#include <cmath>
#include <cstdint>

namespace Halvern {

namespace {

void skipBlanks(std::string_view& text) noexcept {
    while (!text.empty() && isAsciiBlank(text.front()))
        text.remove_prefix(1);
}

// Up to six digits as a whole number; none when no digit starts the text.
std::optional<int32_t> takeWhole(std::string_view& text) noexcept {
    int32_t value = 0;
    size_t n = 0;
    while (n < text.size() && isAsciiDigit(text[n])) {
        if (n == 6)
            return std::nullopt;
        value = value * 10 + (text[n] - '0');
        ++n;
    }
    if (n == 0)
        return std::nullopt;
    text.remove_prefix(n);
    return value;
}

// The factor of a dotted or triplet mark that ends the text (1 without one); none for any
// other ending.
std::optional<double> markFactor(std::string_view rest, bool& marked) noexcept {
    skipBlanks(rest);
    while (!rest.empty() && isAsciiBlank(rest.back()))
        rest.remove_suffix(1);
    marked = !rest.empty();
    if (rest.empty())
        return 1.0;
    if (equalsIgnoringAsciiCase(rest, "d") || rest == "." || equalsIgnoringAsciiCase(rest, "dotted"))
        return 1.5;
    if (equalsIgnoringAsciiCase(rest, "t") || equalsIgnoringAsciiCase(rest, "triplet"))
        return 2.0 / 3.0;
    return std::nullopt;
}

// "p/q" or "q" followed by a mark: beats of a note of p/q of a whole note (p = 1 for a bare q),
// with `slashed` telling which form it was.
std::optional<double> noteName(std::string_view text, bool& slashed, bool& marked) noexcept {
    skipBlanks(text);
    const std::optional<int32_t> first = takeWhole(text);
    if (!first)
        return std::nullopt;
    int32_t numerator = 1, denominator = *first;
    skipBlanks(text);
    slashed = !text.empty() && text.front() == '/';
    if (slashed) {
        text.remove_prefix(1);
        skipBlanks(text);
        const std::optional<int32_t> second = takeWhole(text);
        if (!second)
            return std::nullopt;
        numerator = *first;
        denominator = *second;
    }
    if (numerator == 0 || denominator == 0)
        return std::nullopt;
    const std::optional<double> factor = markFactor(text, marked);
    if (!factor)
        return std::nullopt;
    return 4.0 * numerator / denominator * *factor;
}

// The whole text as a positive whole number, fraction or both ("3", "1/2", "3 1/2"); none for
// anything else.
std::optional<double> positiveNumber(std::string_view text) noexcept {
    skipBlanks(text);
    const std::optional<int32_t> first = takeWhole(text);
    if (!first)
        return std::nullopt;
    double value = *first;
    skipBlanks(text);
    if (!text.empty() && text.front() == '/') {
        text.remove_prefix(1);
        const std::optional<int32_t> denominator = takeWhole(text);
        if (!denominator || *denominator == 0)
            return std::nullopt;
        value = static_cast<double>(*first) / *denominator;
    } else if (!text.empty()) {
        const std::optional<int32_t> numerator = takeWhole(text);
        if (!numerator || text.empty() || text.front() != '/')
            return std::nullopt;
        text.remove_prefix(1);
        const std::optional<int32_t> denominator = takeWhole(text);
        if (!denominator || *denominator == 0)
            return std::nullopt;
        value += static_cast<double>(*numerator) / *denominator;
    }
    skipBlanks(text);
    if (!text.empty() || !(value > 0.0))
        return std::nullopt;
    return value;
}

// "N bar", "N bars" or "N p/q bars": beats of that many bars (4 beats each).
std::optional<double> barLength(std::string_view text) noexcept {
    skipBlanks(text);
    while (!text.empty() && isAsciiBlank(text.back()))
        text.remove_suffix(1);
    for (std::string_view word : {std::string_view("bars"), std::string_view("bar")}) {
        if (text.size() > word.size() && equalsIgnoringAsciiCase(text.substr(text.size() - word.size()), word)) {
            text.remove_suffix(word.size());
            break;
        }
        if (word == "bar")
            return std::nullopt;
    }
    const std::optional<double> bars = positiveNumber(text);
    return bars ? std::optional<double>(4.0 * *bars) : std::nullopt;
}

} // namespace

std::optional<double> readNoteLength(std::string_view typed) noexcept {
    if (const std::optional<double> bars = barLength(typed))
        return bars;
    bool slashed = false, marked = false;
    const std::optional<double> beats = noteName(typed, slashed, marked);
    return beats && (slashed || marked) ? beats : std::nullopt;
}

bool hasNoteMark(std::string_view label) noexcept {
    if (barLength(label))
        return true;
    bool slashed = false, marked = false;
    return noteName(label, slashed, marked).has_value() && marked;
}

std::optional<double> shownNoteLength(std::string_view label, bool bareDenominators) noexcept {
    if (const std::optional<double> bars = barLength(label))
        return bars;
    if (bareDenominators) {
        bool slashed = false, marked = false;
        return noteName(label, slashed, marked);
    }
    // A whole number, a fraction, or both ("3 1/2") counting beats.
    return positiveNumber(label);
}

} // namespace Halvern

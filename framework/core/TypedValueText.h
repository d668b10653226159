#pragma once
// Halvern::readTypedValue: what a person types for a parameter value (or what a parameter
// display shows), read as one quantity, so that a typed text can be compared with a shown one
// whatever unit or spelling either uses.
//
// A whole text (blanks around it ignored) reads as one of:
//   - a number with an optional unit: an optional sign, digits with an optional decimal point
//     and exponent ("-6", ".5", "1e3"), then optional blanks and a unit, case-insensitively:
//     "%", "Hz", "s" / "sec", "dB", with the prefix k (kilo) or m (milli) on Hz and s ("kHz",
//     "ms", "msec"); the quantity is in the base unit (hertz, seconds, decibels, percent);
//   - "-oo" or "-inf" (optionally followed by "dB"): minus infinity decibels, the text of silence;
//   - "on" or "off" in any case;
//   - a note name: a letter A to G, an optional "#" or "b", and an octave (optionally negative):
//     "C3", "F#2", "Bb-1"; the quantity is 12 x octave + semitone within the octave, so any two
//     names of one naming convention compare in pitch order;
//   - a balance: "L", "C", "R" or "left:right" ("70:30"); the quantity is the right side's share
//     in percent (0, 50, 100, 30).
// Anything else (a name, a number followed by other words) reads as nothing.
//
// `resolution` is the step of the last digit written, in the base unit ("1.50 s" 0.01 s,
// "4.00 kHz" 10 Hz, "25 %" 1 %): how precisely the text states its quantity.
//
// Threading: pure functions on the caller's text; they neither allocate nor throw, so any
// thread may call them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace Halvern {

enum class ValueDimension : uint8_t {
    none,      // a plain number
    percent,   // "%"
    frequency, // hertz
    time,      // seconds
    level,     // decibels
    note,      // semitones of a note name
    balance,   // the right side's share in percent
    onOff,     // "on" (quantity 1) or "off" (quantity 0)
};

struct TypedValue {
    ValueDimension dimension = ValueDimension::none;
    double quantity = 0.0;
    double resolution = 1.0;
};

std::optional<TypedValue> readTypedValue(std::string_view text) noexcept;

// The leading number of a text as the framework's generic parse reads it (leading blanks and
// one "+" sign allowed, the rest of the text ignored); nothing when no finite number leads.
std::optional<float> readLeadingNumber(std::string_view text) noexcept;

// Two texts equal but for letter case and blanks ("On" and "ON ", "50%" and "50 %").
bool sameShownText(std::string_view a, std::string_view b) noexcept;

// Whether two readings state the same quantity in the same dimension (to a millionth, so that
// "1 kHz" and "1.00 kHz", or "0.5 s" and "500 ms", match).
bool sameQuantity(const TypedValue& a, const TypedValue& b) noexcept;

} // namespace Halvern

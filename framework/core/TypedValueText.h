#pragma once
// Halvern::readTypedValue: what a person types for a parameter value (or what a parameter
// display shows), read as one quantity, so that a typed text can be compared with a shown one
// whatever unit or spelling either uses.
//
// A whole text (blanks around it ignored) reads as one of:
//   - a number with an optional unit: an optional sign, digits with an optional decimal point
//     and exponent ("-6", ".5", "1e3"), then optional blanks and a unit, case-insensitively:
//     "%", "Hz", "s" / "sec", "dB", with the prefix k (kilo) or m (milli) on Hz and s ("kHz",
//     "ms", "msec"), or "k" alone for thousands ("4k", a plain 4000); the quantity is in the
//     base unit (hertz, seconds, decibels, percent). The decimal point may be a comma
//     ("4,00 kHz"); a comma followed by exactly three digits groups thousands instead
//     ("1,000 Hz"), except where the process locale writes decimal commas;
//   - "-oo" or "-inf" (optionally followed by "dB"): minus infinity decibels, the text of silence;
//   - "on", "true" or "yes" (quantity 1) and "off", "false" or "no" (quantity 0), in any case;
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
// thread may call them (the locale's decimal point is read with localeconv, which a thread
// changing the locale at the same time would race with; the engine never changes it).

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
    onOff,     // "on" / "true" / "yes" (quantity 1) or "off" / "false" / "no" (quantity 0)
};

struct TypedValue {
    ValueDimension dimension = ValueDimension::none;
    double quantity = 0.0;
    double resolution = 1.0;
};

std::optional<TypedValue> readTypedValue(std::string_view text) noexcept;

// The leading number of a text as the framework's generic parse reads it (leading blanks and
// one "+" sign allowed, a decimal comma or thousands groups as above, the rest of the text
// ignored); nothing when no finite number leads.
std::optional<float> readLeadingNumber(std::string_view text) noexcept;

// Two texts equal but for letter case and blanks ("On" and "ON ", "50%" and "50 %").
bool sameShownText(std::string_view a, std::string_view b) noexcept;

// Whether two readings state the same quantity in the same dimension (to a millionth, so that
// "1 kHz" and "1.00 kHz", or "0.5 s" and "500 ms", match).
bool sameQuantity(const TypedValue& a, const TypedValue& b) noexcept;

} // namespace Halvern

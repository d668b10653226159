#pragma once
// Note lengths as people write them for tempo-synced times, read as a count of beats (quarter
// notes), so that a typed length finds the division a synced display shows for it. The names the
// product gives lengths (the panel, the host's texts and the library's synced lists alike) come
// from dsp/core/base/NoteLengthName.h ("1/4", "1/8 T", "1 bar"); every one of them reads back
// here as its length.
//
// Typed forms (readNoteLength), blanks between the parts allowed, letters in any case:
//   - a fraction of a whole note: "1/4" (1 beat), "1/8" (0.5), "3/4" (3), "1/1" (4);
//   - the same with a dotted or triplet mark: "1/8D", "1/8.", "1/8 dotted" (x 1.5), "1/16T",
//     "1/16 triplet" (x 2/3);
//   - a denominator with such a mark, as synced displays abbreviate it: "8D", "16T";
//   - bars: "1 bar", "2 bars", "1 1/2 bars" (4 beats a bar).
// A bare number ("4") is no note length: it reads as the number it is.
//
// Shown labels (shownNoteLength) come in two conventions, told by `bareDenominators`:
//   - note names ("16", "8T", "16D", "3/4", "1/8 D", "2 bars"): a bare number is a denominator
//     ("16" is 1/16);
//   - beat counts ("8", "3 1/2", "1/4"): a whole or mixed number counts beats.
//
// Threading: pure functions on the caller's text; no allocation, no throw: any thread.

#include <optional>
#include <string_view>

namespace Halvern {

std::optional<double> readNoteLength(std::string_view typed) noexcept;

std::optional<double> shownNoteLength(std::string_view label, bool bareDenominators) noexcept;

// Whether a shown label is written as a note name with a dotted or triplet mark ("8T", "16D",
// "1/8D") or in bars ("2 bars"): a display showing one uses the note-name convention.
bool hasNoteMark(std::string_view label) noexcept;

} // namespace Halvern

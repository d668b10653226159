#pragma once
// Note lengths as people write them for tempo-synced times, read as a count of beats (quarter
// notes), so that a typed length finds the division a synced display shows for it; and the one
// vocabulary in which the engine names a length (noteLengthText), on the panel and in the host's
// texts alike, so that no text can mean both a bar and a beat.
//
// Names (noteLengthText; a beat is a quarter note and a bar four beats, as 4/4 counts them):
//   - plain note values "1/4", "1/8", "1/16"; "1 bar", "2 bars";
//   - dotted (x 1.5) "1/8 D", "1/4 D"; triplet (x 2/3) "1/8 T", "1/4 T" ("1/1 T": 2/3 of a bar);
//   - any other length a reduced fraction of a bar ("5/6", "13/128") or, above a bar, whole bars
//     and a reduced fraction ("1 15/16 bars").
// Only texts are named so: stored values (normalised values, division multipliers) never change.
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
#include <string>
#include <string_view>

namespace Halvern {

std::optional<double> readNoteLength(std::string_view typed) noexcept;

std::optional<double> shownNoteLength(std::string_view label, bool bareDenominators) noexcept;

// Whether a shown label is written as a note name with a dotted or triplet mark ("8T", "16D",
// "1/8D") or in bars ("2 bars"): a display showing one uses the note-name convention.
bool hasNoteMark(std::string_view label) noexcept;

// The name of a length of `beats` beats (see above); empty for a length that is not positive
// and finite. Allocates (not for the audio thread).
std::string noteLengthText(double beats);

} // namespace Halvern

#pragma once
// The one vocabulary in which the product names a note length: the library's synced lists, the
// panel and the host's texts alike, so that no text can mean both a bar and a beat. A beat is a
// quarter note and a bar four beats, as 4/4 counts them:
//   - plain note values "1/4", "1/8", "1/16"; "1 bar", "2 bars";
//   - dotted (x 1.5) "1/8 D", "1/4 D"; triplet (x 2/3) "1/8 T", "1/4 T" ("1/1 T": 2/3 of a bar);
//   - any other length a reduced fraction of a bar ("5/6", "13/128") or, above a bar, whole bars
//     and a reduced fraction ("1 15/16 bars").
// Every name reads back as its length through framework/core/NoteLengthText.h (readNoteLength).
//
// Threading: a pure function; allocates (not for the audio thread); any other thread.

#include <string>

namespace Vantor::Q6Z {

// The name of a length of `beats` beats; empty for a length that is not positive and finite.
std::string noteLengthText(double beats);

} // namespace Vantor::Q6Z

#pragma once
// Halvern::valueShowing: the value (0 .. 1) of a parameter whose display shows a typed or stored
// text, found through the display function itself, so that every text a parameter shows reads
// back at any value and a quantity typed in another unit or spelling ("1 kHz" for "1.00 kHz",
// "0.5 s" for "500 ms", "on" for "ON") finds the value that shows it.
//
// How it searches:
//   1. `guess` (what the parameter's own parse made of the text) is kept when its display shows
//      the text (letter case and blanks aside), or the same quantity in another spelling ("1 kHz"
//      typed, "1.00 kHz" shown) that the display does not show as typed next to it, or when the
//      text states its quantity more precisely than the display and the display at `guess` lies
//      within one display step of it ("25.7 %" typed, "25 %" shown).
//   2. A quantity (TypedValueText.h) in the dimension the display shows, with the display's
//      quantities ordered along the value (rising or falling), is found by bisection: the run of
//      values showing the quantity nearest to the typed one, whose middle is answered (a run
//      touching 0 or 1 gives that end, so a switch reads as exactly off or on). Where one
//      quantity shows as two texts ("20.0 ms", "20 ms"), the typed one keeps its own part of the
//      run. A quantity beyond every shown one gives the nearer end. Texts of another kind may
//      stand only at the ends of the travel ("Off" at 0); elsewhere they leave the display to
//      step 3.
//   3. Any other text (a name, a choice, a word) is compared with the display on a grid of 1000
//      steps, letter case aside: the middle of the run showing it nearest to `guess` (again 0 or
//      1 for a run touching an end).
//   4. A note length ("1/4", "1/8D", "1/16T", NoteLengthText.h) typed for a tempo-synced display
//      (one showing note lengths, "8T" or "3 1/2") that does not show the text itself: the
//      division nearest to it in beats, found on the same grid.
//   Otherwise `guess`.
// A plain number typed for a display of a frequency, a level or a percentage counts in that
// display's unit ("4000" and "4k" are hertz), and for a switch shown as on or off it is a switch
// position (0.5 and above on).
//
// Threading: calls `display` many times and allocates: never on the audio thread (the host's
// text thread, usually its main thread).

#include <functional>
#include <string>

namespace Halvern {

float valueShowing(const std::function<std::string(float)>& display, const std::string& text, float guess);

} // namespace Halvern

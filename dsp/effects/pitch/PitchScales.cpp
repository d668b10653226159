/*
 * Holds constant pitch tables and maps a normalised parameter value to an index into them. Rows,
 * option strings and the header's index constants are tied together by position alone, so a
 * reordering in one place still compiles but selects the wrong entry.
 */
#include "dsp/effects/pitch/PitchScales.h"

#include <algorithm>

namespace Vantor::Q6Z {

const PitchRange kPitchRanges[kPitchRangeCount] = {
    {55.0f, 300.0f}, {72.0f, 400.0f}, {108.0f, 600.0f}, {144.0f, 800.0f}, {205.0f, 1100.0f}};

const char* const kPitchNoteNames[kPitchKeyCount] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};

// Class plus offset gives semitones above the key. In Root, class 6 drops to 0 while class 7 rises
// to 12, the key an octave up.
const int kPitchScaleOffsets[kPitchScaleCount][12] = {
    {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0},       // Major
    {0, 1, 0, 0, -1, 0, 1, 0, 0, -1, 0, -1},    // Minor
    {0, 1, 0, 0, -1, 0, 1, 0, 0, -1, 1, 0},     // Harm Min
    {0, 1, 0, 0, -1, 0, 1, 0, 1, 0, 1, 0},      // Melo Min
    {0, 1, 0, 0, -1, 0, 1, 0, 1, 0, 0, -1},     // Dorian
    {0, 0, -1, 0, -1, 0, 1, 0, 0, -1, 0, -1},   // Phrygian
    {0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0},       // Lydian
    {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, -1},      // Mixo
    {0, 0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1},  // Locrian
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},       // Chromatic
    {0, -1, 1, 0, -1, 0, 1, 0, -1, -2, 0, -1},  // Penta
    {0, -1, -2, 1, 0, -1, 1, 0, -1, -2, 2, 1},  // Maj Triad
    {0, -1, 1, 0, -1, 2, 1, 0, -1, -2, 2, 1},   // Min Triad
    {0, -1, -2, -3, -4, -5, -6, 5, 4, 3, 2, 1}, // Root
};

int pitchOptionIndex(float x, int count) noexcept {
    const float scaled = static_cast<float>(count - 1) * x + 0.5f;
    // Written as a negated test so that NaN also yields 0.
    if (!(scaled > 0.0f))
        return 0;
    // Compared as floats first, because converting a float beyond the int range is undefined.
    if (scaled >= static_cast<float>(count))
        return count - 1;
    // Truncation after the added 0.5 rounds to nearest: x = 0.7 with 5 options gives 3.3, so index
    // 3.
    return std::min(count - 1, static_cast<int>(scaled));
}

const xrParameterTypeString& pitchRangeType() {
    static const xrParameterTypeString type("Very Low|Low|Mid|High|Very High", -1);
    return type;
}

const xrParameterTypeString& pitchKeyType() {
    static const xrParameterTypeString type("A|A#|B|C|C#|D|D#|E|F|F#|G|G#", -1);
    return type;
}

const xrParameterTypeString& pitchScaleType() {
    // Entry order follows the rows of kPitchScaleOffsets, with Chromatic at 9 and Root at 13.
    static const xrParameterTypeString type(
        "Major|Minor|Harm Min|Melo Min|Dorian|Phrygian|Lydian|Mixo|Locrian|Chromatic|Penta|Maj Triad|Min Triad|Root",
        -1);
    return type;
}

} // namespace Vantor::Q6Z

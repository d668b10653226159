/*
 * Converts between a normalised x and a whole-number index, and between that index and its text as
 * a number, switch state, note name or option. Except for the switch, which compares x directly,
 * printing starts from normalisedToIndex and parsing ends in indexToNormalised. Typed numbers and
 * notes are limited to the type's range in between. The option list also owns memory: setOptions
 * cuts one copied text into pieces that printing, parsing and getOptions share.
 */
#include "dsp/core/base/Q6ParameterTypeInt.h"

#include "dsp/core/base/Q6TypeText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace Vantor::Q6Z {

// ---- integer ----------------------------------------------------------------------------

xrParameterTypeInt::xrParameterTypeInt(const char* format_, const char* unit_, int32_t offset_, int32_t count_,
                                       bool flag_, int32_t coarseStep_) noexcept
    : xrParameterType(format_, unit_, offset_, count_, flag_), coarseStep(coarseStep_) {}

// count is the number of steps, not of values: offset −12 with count 24 allows −12..12, which is
// 25 values. count must not be negative, as std::clamp needs ordered bounds.
int xrParameterTypeInt::clampIndex(int index) const noexcept { return std::clamp(index, offset, offset + count); }

void xrParameterTypeInt::valueText(char* buffer, std::size_t size, float x) const {
    TypeText::formatInt(buffer, size, format, normalisedToIndex(x));
    // cleanZeroSign is given no size, so it may only run on a buffer that has room for a
    // terminated text.
    if (size > 0)
        TypeText::cleanZeroSign(buffer);
}

float xrParameterTypeInt::textToNormalised(const char* text, float current) const {
    // Preloaded with the current index because readInt's result is not checked.
    int index = normalisedToIndex(current);
    TypeText::readInt(text, index);
    return indexToNormalised(clampIndex(index));
}

float xrParameterTypeInt::nudge(int steps, int mode, float x) const noexcept {
    // Mode 2 moves by coarseStep per step: 3 steps with a coarseStep of 10 move 30 indexes. The
    // sum is not clamped here, unlike typed text.
    const int step = mode == 2 ? coarseStep : 1;
    return indexToNormalised(normalisedToIndex(x) + steps * step);
}

// ---- on/off -----------------------------------------------------------------------------

void xrParameterTypeOnOff::valueText(char* buffer, std::size_t size, float x) const {
    // Exactly 0.5 still reads "Off".
    TypeText::copy(buffer, size, x > 0.5f ? "On" : "Off");
}

float xrParameterTypeOnOff::textToNormalised(const char* text, float) const {
    if (text == nullptr)
        return 0.0f;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p == 'N' || *p == 'n' || (*p >= '1' && *p <= '9'))
            return 1.0f;
    return 0.0f;
}

// ---- off-or-number ----------------------------------------------------------------------

void xrParameterTypeOff123::valueText(char* buffer, std::size_t size, float x) const {
    const int index = normalisedToIndex(x);
    // The lowest index shows `format` itself as a fixed text; it is not used as a number pattern
    // here.
    if (index <= offset)
        TypeText::copy(buffer, size, format);
    else
        TypeText::formatInt(buffer, size, "%d", index);
}

float xrParameterTypeOff123::textToNormalised(const char* text, float) const {
    // Starts from 0 rather than the current index, and the clamp then lifts it to offset if that
    // is higher.
    int index = 0;
    TypeText::readInt(text, index);
    return indexToNormalised(clampIndex(index));
}

// ---- note -------------------------------------------------------------------------------

namespace {
// Indexed by note % 12, so the order must start at C. Only sharps are printed: a typed "Db3" is
// shown as C#3 with the default pattern.
constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr int kLetterSemitones[7] = {9, 11, 0, 2, 4, 5, 7}; // a..g
} // namespace

void xrParameterTypeNote::valueText(char* buffer, std::size_t size, float x) const {
    if (size == 0)
        return;
    const int note = normalisedToIndex(x);
    // Indexes outside 0..127 are positions without a note; textToNormalised accepts "-" for them.
    if (note < 0 || note > 127) {
        TypeText::copy(buffer, size, "-");
        return;
    }
    if (kOctaveBase == 0) {
        TypeText::formatInt(buffer, size, "%d", note);
        return;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // A custom pattern receives name, octave and note number in that order and may leave out
    // trailing ones. With kOctaveBase 3, note 60 gives 3 + 5 − 5, hence "C3".
    std::snprintf(buffer, size, format != nullptr ? format : "%s%d", kNoteNames[note % 12],
                  kOctaveBase + note / 12 - 5, note);
#pragma GCC diagnostic pop
}

float xrParameterTypeNote::textToNormalised(const char* text, float current) const {
    if (text == nullptr)
        return current;
    const char* p = TypeText::skipBlanks(text);
    bool hasLetter = false;
    int semitone = 0;
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (lower >= 'a' && lower <= 'g') {
        hasLetter = true;
        semitone = kLetterSemitones[lower - 'a'];
        ++p;
        // Only a small "b" after the letter is a flat, so "Bb" is B flat. "Cb" gives semitone −1,
        // which correctly lands in the octave below: "Cb3" is 59 with base 3.
        if (*p == 'b') {
            --semitone;
            ++p;
        } else if (*p == '#') {
            ++semitone;
            ++p;
        }
    } else if (*p == '-') {
        // The normalised end that reads "-": the lowest one below note 0, else the top one.
        return offset < 0 ? 0.0f : 1.0f;
    }
    // −99 marks that no number was read, so a letter without an octave keeps the current value.
    int number = -99;
    TypeText::readInt(p, number);
    if (number < -98)
        return current;
    // Where kOctaveBase is 0 notes are printed as numbers, yet names can still be typed, counted
    // from octave 3.
    const int base = kOctaveBase > 0 ? kOctaveBase : 3;
    // The inverse of the octave formula in valueText: with base 3, "A3" is 0 + 9 + 60 = 69. A
    // number without a letter is the note itself.
    const int note = hasLetter ? 12 * (number - base) + semitone + 60 : number;
    return indexToNormalised(clampIndex(note));
}

// ---- option list ------------------------------------------------------------------------

xrParameterTypeString::xrParameterTypeString(const char* options, int32_t count_)
    : xrParameterTypeInt("%d", nullptr, 0, count_, true, 1) {
    // setOptions deletes the previous arrays, so both pointers must already be initialised at this
    // point.
    setOptions(options, count_);
}

xrParameterTypeString::~xrParameterTypeString() {
    // The list entries point into optionText, so they are not freed one by one.
    delete[] optionList;
    delete[] optionText;
}

void xrParameterTypeString::setOptions(const char* options, int32_t count_) {
    // Clearing leaves count as it was; valueText then prints an empty text because optionCount is
    // 0.
    if (options == nullptr || count_ == 0) {
        delete[] optionList;
        delete[] optionText;
        optionList = nullptr;
        optionText = nullptr;
        optionCount = 0;
        return;
    }
    // An empty text gives no copy and no pieces.
    char* text = TypeText::duplicateText(options);
    const std::size_t length = text != nullptr ? std::strlen(text) : 0;
    int pieces = 0;
    if (length > 0) {
        pieces = 1;
        for (std::size_t i = 0; i < length; ++i)
            pieces += text[i] == '|' ? 1 : 0;
    }
    // The new list is complete before the old arrays are deleted, so `options` may point into the
    // text held so far.
    const char** list = pieces > 0 ? new const char*[static_cast<std::size_t>(pieces)] : nullptr;
    int piece = 0;
    if (pieces > 0) {
        list[piece++] = text;
        for (std::size_t i = 0; i < length; ++i)
            if (text[i] == '|') {
                // Cutting in place lets one buffer hold all pieces: "Off|Low|High" becomes three
                // texts starting at 0, 4 and 8. Two bars in a row give an empty option.
                text[i] = '\0';
                list[piece++] = text + i + 1;
            }
    }
    delete[] optionList;
    delete[] optionText;
    optionText = text;
    optionList = list;
    optionCount = pieces;
    // count is the highest index, hence pieces − 1: three options give 2. A count passed in may
    // exceed the pieces, which valueText covers with its range check.
    count = count_ >= 0 ? count_ : pieces - 1;
}

void xrParameterTypeString::valueText(char* buffer, std::size_t size, float x) const {
    const int index = normalisedToIndex(x);
    TypeText::copy(buffer, size, (index >= 0 && index < optionCount) ? optionList[index] : "");
}

const char* const* xrParameterTypeString::getOptions(int& count_) const noexcept {
    // The list stays owned by this object: it is valid until the next setOptions or destruction,
    // and null when there are no options.
    count_ = optionCount;
    return optionList;
}

float xrParameterTypeString::textToNormalised(const char* text, float current) const {
    if (text == nullptr)
        return current;
    const char* start = TypeText::skipBlanks(text);
    int bestScore = 0;
    int bestIndex = -1;
    for (int i = 0; i < optionCount; ++i) {
        const char* t = start;
        const char* o = optionList[i];
        for (;;) {
            // Blanks are skipped on both sides, so "lowcut" matches "Low Cut". The casts matter
            // because the ctype functions are undefined for negative char values.
            while (std::isspace(static_cast<unsigned char>(*t)))
                ++t;
            while (std::isspace(static_cast<unsigned char>(*o)))
                ++o;
            if (*t == '\0' || *o == '\0')
                break;
            if (std::tolower(static_cast<unsigned char>(*t)) != std::tolower(static_cast<unsigned char>(*o)))
                break;
            ++t;
            ++o;
        }
        // Matched length counts double, and one extra point goes to an option used up completely.
        // Typing "low" scores 7 for "Low" but 6 for "Low Cut".
        const int score = 2 * static_cast<int>(t - start) + (*o == '\0' ? 1 : 0);
        // Strictly greater, so the first of equally good options wins.
        if (score > bestScore) {
            bestScore = score;
            bestIndex = i;
        }
    }
    if (bestScore == 0)
        return current;
    return indexToNormalised(bestIndex);
}

} // namespace Vantor::Q6Z

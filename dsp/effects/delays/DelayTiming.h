#pragma once
// Vantor::Q6Z delay timing shared by the library's delays: the one 17-item note list of the
// delays ("16" .. "8/4") with the beats of each item, the 20 length factors of the final and
// ping-pong delays' longer lists (each delay names their items in its own list), the synced
// length of a division on a stream, and the delay time type that shows milliseconds below a
// second and seconds from there.
//
// Threading: the types are immutable once built (on first use) and readable from any thread;
// the functions are real-time safe.

#include <cstdint>

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6ParameterTypeNoteLengths.h"

namespace Vantor::Q6Z {

inline constexpr int kDelayDivisionCount = 17;
inline constexpr int kLongDelayDivisionCount = 20;

// "16|8T|16D|8|4T|8D|4|2T|4D|2|1T|3/4|4/4|5/4|6/4|7/4|8/4" ("4" a quarter note, "4/4" a bar); the
// product's names of these lengths ("1/4", "1/8 D", "1 bar") read as the same items.
const xrParameterTypeString& sharedDelayDivisionType();
// Beats of item `index` of that list (0.25 .. 8); the index is clamped to the list.
float delayDivisionBeats(int index) noexcept;
// Factor of item `index` of the 20-item lists (0.25, 1/3, ... 12, 16); the index is clamped.
float longDelayDivisionFactor(int index) noexcept;
// A 20-item note list over those factors with the texts `options` (one per item): item i is
// 0.5 × longDelayDivisionFactor(i) beats; the product's names of those lengths read as the items.
xrParameterTypeNoteLengths makeLongDelayDivisionType(const char* options);

// Frames of `beats` at `samplesPerBeat`: a negative or non-finite product counts as 0 (a tempo
// of 0, a negative or an unreadable tempo); with a line of `lineCells` interleaved cells
// (> 0) the length is halved until 2 × its whole frames fit the line, and in any case it never
// exceeds 2^30 frames, so every later conversion to a whole count is defined.
float syncedDelayFrames(double samplesPerBeat, float beats, int32_t lineCells) noexcept;

// A square-law delay time min..max ("%.0f" plain units), shown divided by `shownDivisor`
// (1: as it is, 2: halved): below 999.5 the shown value in "ms" ("%.0f", a value under 1.5
// shows 1), from there its thousandth in "s" ("%.2f"). Typed text is read as the value shown:
// milliseconds, or seconds when the number is followed by "s" (not "ms"), so that a text
// reads back to itself.
class xrParameterTypeDelayTime : public xrParameterTypeSquared {
public:
    xrParameterTypeDelayTime(float maxMs, float shownDivisor) noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    void unitText(char* buffer, std::size_t size, float x) const override;
    float textToNormalised(const char* text, float current) const override;

private:
    float shownMs(float x) const noexcept;
    float shownDivisor;
};

} // namespace Vantor::Q6Z

namespace Vantor::Q6Z {

// Splits a base length of `frames` by an L/R ratio (normalised, 0.5 = equal) with a dead zone
// of 0.495 .. 0.505: the side the ratio leans away from keeps the full length, the other gets
// down to half of it (ratio 0: left at half, ratio 1: right at half).
void splitDelayByRatio(float frames, float ratio, float& leftFrames, float& rightFrames) noexcept;

} // namespace Vantor::Q6Z

/*
 * Turns note lengths, typed or shown times and an L/R ratio into delay lengths. The division
 * tables feed both the parameter types and the lookup functions, so the text of an item and its
 * length share one index. Synced lengths are bounded here, which lets callers convert them to
 * whole frames.
 */
#include "dsp/effects/delays/DelayTiming.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "dsp/core/base/Q6TypeText.h"

namespace Vantor::Q6Z {

namespace {

// Entry i is the length in quarter notes of item i in the text of sharedDelayDivisionType, so the
// two must change together: "8T" is 1/3 and "4D" is 1.5.
constexpr std::array<float, kDelayDivisionCount> kDelayDivisionBeats = {
    0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 4.0f / 3.0f, 1.5f,
    2.0f,  8.0f / 3.0f, 3.0f,   4.0f, 5.0f,        6.0f,  7.0f, 8.0f};

constexpr std::array<float, kLongDelayDivisionCount> kLongDelayDivisionFactors = {
    0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 4.0f / 3.0f, 1.5f, 2.0f,
    8.0f / 3.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 10.0f, 12.0f, 16.0f};

constexpr double kLongestSyncedFrames = 1073741824.0; // 2^30
// Halving a finite length of at most 2^30 frames reaches one frame in 31 steps.
constexpr int kMaxHalvings = 64;

} // namespace

const xrParameterTypeString& sharedDelayDivisionType() {
    static const xrParameterTypeNoteLengths type("16|8T|16D|8|4T|8D|4|2T|4D|2|1T|3/4|4/4|5/4|6/4|7/4|8/4",
                                                 kDelayDivisionBeats.data(), kDelayDivisionCount);
    return type;
}

xrParameterTypeNoteLengths makeLongDelayDivisionType(const char* options) {
    std::array<float, kLongDelayDivisionCount> beats{};
    for (std::size_t i = 0; i < beats.size(); ++i)
        beats[i] = 0.5f * kLongDelayDivisionFactors[i];
    return xrParameterTypeNoteLengths(options, beats.data(), kLongDelayDivisionCount);
}

float delayDivisionBeats(int index) noexcept {
    return kDelayDivisionBeats[static_cast<size_t>(std::clamp(index, 0, kDelayDivisionCount - 1))];
}

float longDelayDivisionFactor(int index) noexcept {
    return kLongDelayDivisionFactors[static_cast<size_t>(std::clamp(index, 0, kLongDelayDivisionCount - 1))];
}

// Halving, unlike clamping, keeps the echo on a simple fraction of the beat. With 24000 samples
// per beat, 4 beats and 96000 cells, 96000 frames would need 192000 cells, so one halving gives
// 48000, which just fits.
float syncedDelayFrames(double samplesPerBeat, float beats, int32_t lineCells) noexcept {
    double frames = samplesPerBeat * static_cast<double>(beats);
    if (!std::isfinite(frames) || frames < 0.0)
        frames = 0.0;
    frames = std::min(frames, kLongestSyncedFrames);
    float t = static_cast<float>(frames);
    if (lineCells > 0)
        for (int i = 0; i < kMaxHalvings && 2.0 * std::floor(static_cast<double>(t)) > static_cast<double>(lineCells); ++i)
            t *= 0.5f;
    return t;
}

// ---- delay time type --------------------------------------------------------------------------

xrParameterTypeDelayTime::xrParameterTypeDelayTime(float maxMs, float divisor) noexcept
    : xrParameterTypeSquared("%.0f", "ms", 0, 0, true, 1.0f, maxMs), shownDivisor(divisor) {}

// The floor keeps a divided minimum readable: with a divisor of 2, a plain 1 ms would otherwise
// show as 0.5.
float xrParameterTypeDelayTime::shownMs(float x) const noexcept {
    const float shown = normalisedToPlain(x) / shownDivisor;
    return shown < 1.5f ? 1.01f : shown;
}

// The switch lies at 999.5 because "%.0f" would round from there to 1000; the same value in
// seconds reads 1.00.
void xrParameterTypeDelayTime::valueText(char* buffer, std::size_t size, float x) const {
    const float ms = shownMs(x);
    if (ms < 999.5f)
        TypeText::formatNumber(buffer, size, "%.0f", static_cast<double>(ms));
    else
        TypeText::formatNumber(buffer, size, "%.2f", static_cast<double>(ms) / 1000.0);
}

void xrParameterTypeDelayTime::unitText(char* buffer, std::size_t size, float x) const {
    TypeText::copy(buffer, size, shownMs(x) < 999.5f ? "ms" : "s");
}

// Text without a readable number leaves the parameter as it was. The result inverts the square law
// after clamping: in a 1 to 1000 ms range with divisor 1, 250.75 gives 0.5.
float xrParameterTypeDelayTime::textToNormalised(const char* text, float current) const {
    if (text == nullptr)
        return current;
    float ms = shownMs(current);
    if (!TypeText::readFloat(text, ms) || std::isnan(ms))
        return current;
    // The unit after the number: "s" alone means seconds.
    const char* unit = TypeText::skipBlanks(text);
    // The test for the terminator must come first, since strchr also finds the '\0' that ends its
    // own string and the loop would run past the text.
    while (*unit != '\0' && (std::strchr("+-.0123456789eE", *unit) != nullptr))
        ++unit;
    unit = TypeText::skipBlanks(unit);
    if (unit[0] == 's' || unit[0] == 'S')
        ms *= 1000.0f;
    const float plain = std::clamp(ms * shownDivisor, min, max);
    return std::sqrt(std::max(0.0f, (plain - min) / (max - min)));
}

} // namespace Vantor::Q6Z

namespace Vantor::Q6Z {

// The factor 1.0101010 stretches each side of the dead zone so that r arrives at about 0.5 at its
// edge, without a jump. For 1000 frames, a ratio of 0.2 gives r = 0.202, so left is about 702 and
// right stays 1000.
void splitDelayByRatio(float frames, float ratio, float& leftFrames, float& rightFrames) noexcept {
    float r = 0.5f;
    if (ratio < 0.495f)
        r = ratio * 1.0101010f;
    else if (ratio >= 0.505f)
        r = 1.0f - (1.0f - ratio) * 1.0101010f;
    leftFrames = r > 0.5f ? frames : (r + 0.5f) * frames;
    rightFrames = r < 0.5f ? frames : (1.5f - r) * frames;
}

} // namespace Vantor::Q6Z

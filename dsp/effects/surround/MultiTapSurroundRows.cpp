/*
 * Supplies the static data behind the delay's parameters and converts its delay values. The row
 * table ties each index to a name, a default and, apart from the delay rows, a type; the preset
 * table holds tap values in the same order as the tap rows. The index helpers turn a normalised
 * value into a place in an option list. The delay type reads its mode and maximum from atomics
 * that set() writes, so one stored value can mean sixteenths or seconds.
 */
#include "dsp/effects/surround/MultiTapSurroundRows.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TypeText.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeOnOff kMultiTapSurroundOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypePercent kMultiTapSurroundPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypedB kMultiTapSurroundLevel("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");
const xrParameterTypePan kMultiTapSurroundPan("LCR", nullptr, 0, 0, true, 0.0f, 200.0f);

// Built on the first call, so the row table can take its address without depending on the order in
// which statics are initialised. The order of the names fixes the option indices.
const xrParameterTypeString& multiTapSurroundFromType() {
    static const xrParameterTypeString type("Tap 1|Tap 2|Tap 3|Tap 4|Tap 5", -1);
    return type;
}

const xrParameterTypeString& multiTapSurroundToType() {
    static const xrParameterTypeString type("Input|Tap 1|Tap 2|Tap 3|Tap 4|Tap 5", -1);
    return type;
}

const xrParameterTypeString& multiTapSurroundPresetType() {
    static const xrParameterTypeString type("Init|One Tap|Ping-Pong|Shuffle|L-C-R|Four Taps", -1);
    return type;
}

} // namespace

// A row's place is its parameter index: nine general rows, then five per tap, then Preset. Row r
// of tap t, both from 0, sits at 9 + 5t + r, so Tap 3 Delay is 9 + 10 + 1 = 20.
const std::array<xrParameterEntry, MultiTapSurround::kNumValues>& multiTapSurroundRows() {
    // The delay rows carry no type here: each instance gives them its own.
    static const std::array<xrParameterEntry, MultiTapSurround::kNumValues> rows{{
        {"Sync", "Sync", &kMultiTapSurroundOnOff, nullptr, 0, 0, 1.0f, 0},
        {"Delay", "Delay", nullptr, nullptr, 0, 0, 0.5f, 0},
        {"Feedback", "Feedback", &kMultiTapSurroundPercent, nullptr, 0, 0, 0.5f, 0},
        {"From", "From", &multiTapSurroundFromType(), nullptr, 0, 0, 1.0f, 0},
        {"To", "To", &multiTapSurroundToType(), nullptr, 0, 0, 0.0f, 0},
        {"LowCut", "Low Cut", &sharedLowCutType(), nullptr, 0, 0, 0.0f, 0},
        {"HighCut", "High Cut", &sharedHighCutType(), nullptr, 0, 0, 1.0f, 0},
        {"CentreOutput", "Center Output", &kMultiTapSurroundPercent, nullptr, 0, 0, 0.0f, 0},
        {"Mix", "Mix", &kMultiTapSurroundPercent, nullptr, 0, 0, 0.25f, 0},
        {"Tap1", "Tap 1", &kMultiTapSurroundOnOff, nullptr, 0, 0, 1.0f, 0},
        {"Tap1Delay", "Tap 1 Delay", nullptr, nullptr, 0, 0, 0.25f, 0},
        {"Tap1Level", "Tap 1 Level", &kMultiTapSurroundLevel, nullptr, 0, 0, 1.0f, 0},
        {"Tap1Pan", "Tap 1 Pan", &kMultiTapSurroundPan, nullptr, 0, 0, 0.5f, 0},
        {"Tap1Rear", "Tap 1 Rear", &kMultiTapSurroundPercent, nullptr, 0, 0, 0.0f, 0},
        {"Tap2", "Tap 2", &kMultiTapSurroundOnOff, nullptr, 0, 0, 1.0f, 0},
        {"Tap2Delay", "Tap 2 Delay", nullptr, nullptr, 0, 0, 0.375f, 0},
        {"Tap2Level", "Tap 2 Level", &kMultiTapSurroundLevel, nullptr, 0, 0, 1.0f, 0},
        {"Tap2Pan", "Tap 2 Pan", &kMultiTapSurroundPan, nullptr, 0, 0, 0.5f, 0},
        {"Tap2Rear", "Tap 2 Rear", &kMultiTapSurroundPercent, nullptr, 0, 0, 0.0f, 0},
        {"Tap3", "Tap 3", &kMultiTapSurroundOnOff, nullptr, 0, 0, 1.0f, 0},
        {"Tap3Delay", "Tap 3 Delay", nullptr, nullptr, 0, 0, 0.625f, 0},
        {"Tap3Level", "Tap 3 Level", &kMultiTapSurroundLevel, nullptr, 0, 0, 1.0f, 0},
        {"Tap3Pan", "Tap 3 Pan", &kMultiTapSurroundPan, nullptr, 0, 0, 0.0f, 0},
        {"Tap3Rear", "Tap 3 Rear", &kMultiTapSurroundPercent, nullptr, 0, 0, 0.0f, 0},
        {"Tap4", "Tap 4", &kMultiTapSurroundOnOff, nullptr, 0, 0, 1.0f, 0},
        {"Tap4Delay", "Tap 4 Delay", nullptr, nullptr, 0, 0, 0.75f, 0},
        {"Tap4Level", "Tap 4 Level", &kMultiTapSurroundLevel, nullptr, 0, 0, 1.0f, 0},
        {"Tap4Pan", "Tap 4 Pan", &kMultiTapSurroundPan, nullptr, 0, 0, 1.0f, 0},
        {"Tap4Rear", "Tap 4 Rear", &kMultiTapSurroundPercent, nullptr, 0, 0, 0.0f, 0},
        {"Tap5", "Tap 5", &kMultiTapSurroundOnOff, nullptr, 0, 0, 1.0f, 0},
        {"Tap5Delay", "Tap 5 Delay", nullptr, nullptr, 0, 0, 1.0f, 0},
        {"Tap5Level", "Tap 5 Level", &kMultiTapSurroundLevel, nullptr, 0, 0, 1.0f, 0},
        {"Tap5Pan", "Tap 5 Pan", &kMultiTapSurroundPan, nullptr, 0, 0, 0.5f, 0},
        {"Tap5Rear", "Tap 5 Rear", &kMultiTapSurroundPercent, nullptr, 0, 0, 0.0f, 0},
        // Reachable by index only.
        {"Preset", "Preset", &multiTapSurroundPresetType(), nullptr, 0, 0, 0.0f, 0},
    }};
    return rows;
}

// clang-format off
// Per preset and tap: on, delay, level, pan, rear (normalised).
const float kMultiTapSurroundPresets[6][MultiTapSurround::kTaps * MultiTapSurround::kTapRows] = {
    // Init
    {1, 0.25f, 1, 0.5f, 0.5f,  1, 0.375f, 1, 0.5f, 0.5f,  1, 0.625f, 1, 0, 0.5f,  1, 0.75f, 1, 1, 0.5f,  1, 1, 1, 0.5f, 0.5f},
    // One Tap
    {1, 1, 1, 0.5f, 0.5f,  0, 1, 1, 0.5f, 0.5f,  0, 1, 1, 0.5f, 0.5f,  0, 1, 1, 0.5f, 0.5f,  0, 1, 1, 0.5f, 0.5f},
    // Ping-Pong
    {1, 0.5f, 1, 0, 0.5f,  1, 1, 1, 1, 0.5f,  0, 1, 1, 0.5f, 0.5f,  0, 1, 1, 0.5f, 0.5f,  0, 1, 1, 0.5f, 0.5f},
    // Shuffle
    {1, 0.667f, 1, 0.5f, 0.5f,  1, 1, 1, 0.5f, 0.5f,  0, 1, 1, 0.5f, 0.5f,  0, 1, 1, 0.5f, 0.5f,  0, 1, 1, 0.5f, 0.5f},
    // L-C-R
    {1, 0.25f, 1, 0, 0,  1, 0.5f, 1, 0.5f, 0,  1, 0.75f, 1, 1, 0,  0, 1, 1, 0.5f, 0.5f,  0, 1, 1, 0.5f, 0.5f},
    // Four Taps
    {1, 0.25f, 1, 0, 0,  1, 0.5f, 1, 1, 0,  1, 0.75f, 1, 0, 1,  1, 1, 1, 1, 1,  0, 1, 1, 0.5f, 0.5f},
};
// clang-format on

const float* multiTapSurroundPreset(int preset) noexcept {
    // An index outside the table falls back to Init, so the result is not null. Value r of tap t
    // is at 5t + r: in Ping-Pong the second tap's pan is element 8, which holds 1.
    if (preset < 0 || preset >= 6)
        return kMultiTapSurroundPresets[0];
    return kMultiTapSurroundPresets[preset];
}

// The option names stand in the same order as the rows of kMultiTapSurroundPresets, so the index
// can go straight to multiTapSurroundPreset.
int multiTapSurroundPresetIndex(float x) noexcept {
    return multiTapSurroundPresetType().normalisedToIndex(x);
}

int multiTapSurroundFromIndex(float x) noexcept {
    return multiTapSurroundFromType().normalisedToIndex(x);
}

// Input takes index 0 here, so Tap 1 is 1, while in the From list Tap 1 is 0; allow for that shift
// when comparing the two.
int multiTapSurroundToIndex(float x) noexcept {
    return multiTapSurroundToType().normalisedToIndex(x);
}

// ---- the delay rows' type ------------------------------------------------------------------------

MultiTapSurround::xrParameterTypeDelay::xrParameterTypeDelay() noexcept
    : xrParameterTypeFloat(nullptr, nullptr, 0, 0, true, 0.0f, 4.0f) {}

// Relaxed stores keep each value whole but do not publish the three as a set.
void MultiTapSurround::xrParameterTypeDelay::set(bool syncOn, bool relative, float maxValue) noexcept {
    sync.store(syncOn, std::memory_order_relaxed);
    relativeScale.store(relative, std::memory_order_relaxed);
    maximum.store(maxValue, std::memory_order_relaxed);
}

float MultiTapSurround::xrParameterTypeDelay::normalisedToPlain(float x) const noexcept {
    const float top = maximum.load(std::memory_order_relaxed);
    // The squared scale gives finer steps at short times and applies to the unsynced relative mode
    // alone: with a maximum of 4, x = 0.5 gives 1 s instead of 2 s.
    if (!sync.load(std::memory_order_relaxed) && relativeScale.load(std::memory_order_relaxed))
        return top * x * x;
    return top * x;
}

void MultiTapSurround::xrParameterTypeDelay::valueText(char* buffer, std::size_t size, float x) const {
    const float v = normalisedToPlain(x);
    // Unsynced times below 0.9995 s are shown in milliseconds. From there %.0f would round to
    // 1000, so the text changes to seconds: 0.9994 reads 999, and 1 reads 1.00. unitText uses the
    // same limit so that number and unit agree.
    if (sync.load(std::memory_order_relaxed))
        TypeText::formatNumber(buffer, size, "%.2f", static_cast<double>(v));
    else if (v < 0.9995f)
        TypeText::formatNumber(buffer, size, "%.0f", static_cast<double>(v) * 1000.0);
    else
        TypeText::formatNumber(buffer, size, "%.2f", static_cast<double>(v));
}

void MultiTapSurround::xrParameterTypeDelay::unitText(char* buffer, std::size_t size, float x) const {
    if (sync.load(std::memory_order_relaxed))
        TypeText::copy(buffer, size, "/16th");
    else
        TypeText::copy(buffer, size, normalisedToPlain(x) < 0.9995f ? "ms" : "s");
}

float MultiTapSurround::xrParameterTypeDelay::textToNormalised(const char* text, float current) const {
    float v = 0.0f;
    // Null, unreadable or NaN text leaves the current value as it is.
    if (text == nullptr || !TypeText::readFloat(text, v) || std::isnan(v))
        return current;
    const float top = maximum.load(std::memory_order_relaxed);
    // The negated test catches a NaN maximum as well as zero, before the division below.
    if (!(top > 0.0f))
        return 0.0f;
    v = std::max(v, 0.0f);
    // A number above the maximum is taken as milliseconds.
    if (v > top)
        v *= 0.001f;
    const float x = std::min(v, top) / top;
    const bool squared = !sync.load(std::memory_order_relaxed) && relativeScale.load(std::memory_order_relaxed);
    // Undoes normalisedToPlain: with a maximum of 4 on the squared scale, 250 becomes 0.25 s, then
    // 0.0625 of the maximum, and the root gives 0.25, which maps back to 4 · 0.25² = 0.25 s.
    return squared ? std::sqrt(x) : x;
}

} // namespace Vantor::Q6Z

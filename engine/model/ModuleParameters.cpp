#include "engine/model/ModuleParameters.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "framework/core/FloatOrder.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/InternalPlugin.h"
#include "framework/core/ShownValueSearch.h"
#include "framework/core/TypedValueText.h"

namespace Dvk::ParameterTexts {

namespace {

float shown(const ParameterSpec& spec, float value) noexcept {
    return spec.map != nullptr ? spec.map(value) : value;
}

std::string_view choiceText(const ParameterSpec& spec, float value) noexcept {
    if (spec.numChoices <= 0)
        return {};
    const int32_t last = spec.numChoices - 1;
    const float at = spec.map != nullptr ? spec.map(value) : static_cast<float>(last) * value + 0.5f;
    if (!(at >= 1.0f))  // below the second entry, or NaN
        return spec.choices[0];
    if (at >= static_cast<float>(last))
        return spec.choices[last];
    return spec.choices[static_cast<int32_t>(at)];
}

// The first value 0 .. 1 at which a rising map reaches `target` (1 when it never does).
float firstValueReaching(ParameterSpec::ValueMap map, float target) noexcept {
    if (map(0.0f) >= target)
        return 0.0f;
    if (!(map(1.0f) >= target))
        return 1.0f;
    uint32_t low = Halvern::floatOrder(0.0f), high = Halvern::floatOrder(1.0f);
    while (high - low > 1) {
        const uint32_t middle = low + (high - low) / 2;
        (map(Halvern::floatAtOrder(middle)) >= target ? high : low) = middle;
    }
    return Halvern::floatAtOrder(high);
}

// The value that shows entry `i` of a choice: i / (n - 1) without a map (the middle of its
// rounding run); with a map the middle of the values the map puts at index i, the first and
// last entries at 0 and 1.
float choiceValue(const ParameterSpec& spec, int32_t i) noexcept {
    const int32_t last = spec.numChoices - 1;
    if (i <= 0 || last <= 0)
        return 0.0f;
    if (i >= last)
        return 1.0f;
    if (spec.map == nullptr)
        return static_cast<float>(i) / static_cast<float>(last);
    const float start = firstValueReaching(spec.map, static_cast<float>(i));
    const float end = firstValueReaching(spec.map, static_cast<float>(i + 1));
    const float middle = 0.5f * (start + end);
    return choiceText(spec, middle) == spec.choices[i] ? middle : start;
}

} // namespace

std::string display(const ParameterSpec& spec, const Halvern::InternalPlugin& owner, int32_t index, float value) {
    // A module's own text shows no minus zero either ("-0.0 dB" from a value just below zero),
    // unless the description keeps it (signedZero).
    if (spec.display != nullptr)
        return spec.keepsZeroSign ? spec.display(owner, value) : Halvern::withoutNegativeZero(spec.display(owner, value));
    switch (spec.control) {
    case ControlType::onOff: return Halvern::formatOnOff(value);
    case ControlType::bypassed: return value < 0.5f ? "ON" : "OFF";
    case ControlType::balance: return Halvern::formatBalance(value);
    case ControlType::time: return Halvern::formatTime(shown(spec, value));
    case ControlType::frequency: return Halvern::formatFrequency(shown(spec, value));
    case ControlType::decibels: return Halvern::formatDecibels(shown(spec, value));
    case ControlType::choice: return std::string(choiceText(spec, value));
    case ControlType::percent:
    case ControlType::custom: break;
    }
    return owner.Halvern::InternalPlugin::getParameterDisplay(index, value);
}

std::pair<float, float> range(const ParameterSpec& spec, const Halvern::InternalPlugin& owner) {
    return spec.range != nullptr ? spec.range(owner) : std::pair<float, float>{spec.rangeLow, spec.rangeHigh};
}

float parse(const ParameterSpec& spec, const Halvern::InternalPlugin& owner, float shownValue) {
    if (spec.parse != nullptr)
        return spec.parse(owner, shownValue);
    const auto [low, high] = range(spec, owner);
    if (high == low)
        return 0.0f;
    return (shownValue - low) / (high - low);
}

int32_t type(const ParameterSpec& spec) noexcept {
    return spec.kind == ValueKind::toggle ? 1 : 0;
}

int32_t steps(const ParameterSpec& spec) noexcept {
    switch (spec.kind) {
    case ValueKind::toggle: return 2;
    case ValueKind::stepped: return spec.steps;
    case ValueKind::continuous: break;
    }
    return 0;
}

float inverseMap(ParameterSpec::ValueMap map, float shownValue) noexcept {
    if (map == nullptr)
        return 0.0f;
    const float atLow = map(0.0f), atHigh = map(1.0f);
    const bool rising = !(atHigh < atLow);
    // Compared along the rise, so that a falling map searches the same way.
    auto key = [&](float v) noexcept { return rising ? map(v) : -map(v); };
    const float target = rising ? shownValue : -shownValue;
    if (std::isnan(target) || !(target > key(0.0f)))
        return 0.0f;
    if (!(target < key(1.0f)))
        return 1.0f;
    // The values 0 .. 1 in the order of their bit patterns: about 30 halvings end on neighbours.
    uint32_t low = Halvern::floatOrder(0.0f), high = Halvern::floatOrder(1.0f);
    while (high - low > 1) {
        const uint32_t middle = low + (high - low) / 2;
        if (key(Halvern::floatAtOrder(middle)) >= target)
            high = middle;
        else
            low = middle;
    }
    return key(Halvern::floatAtOrder(high)) - target <= target - key(Halvern::floatAtOrder(low)) ? Halvern::floatAtOrder(high) : Halvern::floatAtOrder(low);
}

float read(const ParameterSpec& spec, const Halvern::InternalPlugin& owner, int32_t index, const std::string& text) {
    const std::optional<Halvern::TypedValue> typed = Halvern::readTypedValue(text);
    auto typedIn = [&](Halvern::ValueDimension dimension) { return typed && typed->dimension == dimension; };
    switch (spec.control) {
    case ControlType::onOff:
        if (typedIn(Halvern::ValueDimension::onOff))
            return typed->quantity > 0.5 ? 1.0f : 0.0f;
        break;
    case ControlType::bypassed:
        if (typedIn(Halvern::ValueDimension::onOff))
            return typed->quantity > 0.5 ? 0.0f : 1.0f; // "ON" is bypassed, at the low end
        break;
    case ControlType::balance:
        if (typedIn(Halvern::ValueDimension::balance))
            return static_cast<float>(typed->quantity * 0.01);
        break;
    case ControlType::time:
        if (spec.map != nullptr && typedIn(Halvern::ValueDimension::time))
            return inverseMap(spec.map, static_cast<float>(typed->quantity));
        break;
    case ControlType::frequency:
        if (spec.map != nullptr && typedIn(Halvern::ValueDimension::frequency))
            return inverseMap(spec.map, static_cast<float>(typed->quantity));
        break;
    case ControlType::decibels:
        if (spec.map != nullptr && typedIn(Halvern::ValueDimension::level))
            return inverseMap(spec.map, static_cast<float>(typed->quantity));
        break;
    case ControlType::choice:
        for (int32_t i = 0; i < spec.numChoices; ++i)
            if (Halvern::sameShownText(spec.choices[i], text))
                return choiceValue(spec, i);
        break;
    case ControlType::percent:
        // The generic text of a bipolar value is 100 x (2 v - 1) %: read over the shown span
        // (-100 .. 100), not over the default range 0 .. 100, which would put "-50 %" at -0.5.
        if (spec.bipolar && spec.parse == nullptr && spec.range == nullptr && spec.rangeLow == 0.0f &&
            spec.rangeHigh == 100.0f &&
            (typedIn(Halvern::ValueDimension::none) || typedIn(Halvern::ValueDimension::percent)))
            return static_cast<float>((typed->quantity * 0.01 + 1.0) * 0.5);
        break;
    case ControlType::custom: break;
    }
    return owner.Halvern::InternalPlugin::parseParameterText(index, text);
}

float valueShowing(const std::function<std::string(float)>& display, const std::string& text, float guess) {
    return Halvern::valueShowing(display, text, guess);
}

} // namespace Dvk::ParameterTexts

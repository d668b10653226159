#include "engine/model/ModuleParameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/core/FrameworkHelpers.h"
#include "framework/core/InternalPlugin.h"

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

} // namespace

std::string display(const ParameterSpec& spec, const Halvern::InternalPlugin& owner, int32_t index, float value) {
    if (spec.display != nullptr)
        return spec.display(owner, value);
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

float valueShowing(const std::function<std::string(float)>& display, const std::string& text, float guess) {
    if (display(guess) == text)
        return guess;
    // 1000 steps resolve every text a parameter shows over a useful span (a tenth of a percent
    // of its travel); a text shown only in a narrower span reads back as the number it holds.
    constexpr int kSteps = 1000;
    auto at = [](int i) { return static_cast<float>(i) / static_cast<float>(kSteps); };
    int bestFirst = -1, bestLast = -1, runFirst = -1;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (int i = 0; i <= kSteps + 1; ++i) {
        const bool shows = i <= kSteps && display(at(i)) == text;
        if (shows && runFirst < 0)
            runFirst = i;
        if (shows || runFirst < 0)
            continue;
        const int runLast = i - 1;
        const float distance = guess < at(runFirst) ? at(runFirst) - guess : std::max(0.0f, guess - at(runLast));
        if (distance < bestDistance) {
            bestDistance = distance;
            bestFirst = runFirst;
            bestLast = runLast;
        }
        runFirst = -1;
    }
    if (bestFirst < 0 || (bestFirst == 0 && bestLast == kSteps))
        return guess;
    if (bestFirst == 0)
        return 0.0f;
    if (bestLast == kSteps)
        return 1.0f;
    return at(bestFirst + bestLast) * 0.5f;
}

} // namespace Dvk::ParameterTexts

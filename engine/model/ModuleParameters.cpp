#include "engine/model/ModuleParameters.h"

#include <cmath>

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

} // namespace Dvk::ParameterTexts

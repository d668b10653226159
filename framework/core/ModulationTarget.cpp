#include "framework/core/ModulationTarget.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "framework/core/ModulationSource.h"

namespace Halvern {

namespace {

// Clamps to 0..1; NaN (from a source value outside the shapes' domain) gives 0, so a bad
// value never reaches a parameter.
inline float clamp01(float value) noexcept {
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}

inline void clearBit(ParameterBits& bits, int32_t index) noexcept {
    if (ParameterBits::inRange(index))
        bits.words[index >> 6] &= ~(uint64_t(1) << (index & 63));
}

inline float smoothStep(float x) noexcept {
    return x * x * (3.0f - 2.0f * x);
}

} // namespace

ModulationTarget::ModulationTarget(int32_t numParameters)
    : modulationValues(new float[numParameters > 0 ? static_cast<size_t>(numParameters) : 0]()),
      numValues(numParameters > 0 ? numParameters : 0) {}

ModulationTarget::~ModulationTarget() {
    while (firstLink != nullptr)
        firstLink->unlink(false);
}

void ModulationTarget::addIncomingLink(ModulationLink* link) noexcept {
    if (link == nullptr)
        return;
    link->nextInTarget = firstLink;
    firstLink = link;
}

void ModulationTarget::removeAllLinks() noexcept {
    while (firstLink != nullptr)
        firstLink->disconnect();
}

void ModulationTarget::setModulationValue(int32_t index, float value) noexcept {
    if (index >= 0 && index < numValues)
        modulationValues[static_cast<size_t>(index)] = value;
}

ModulationLink* ModulationTarget::findLinkBySerial(int64_t serial) const noexcept {
    for (ModulationLink* link = firstLink; link != nullptr; link = link->nextInTarget) {
        if (link->model && link->model->serial == serial)
            return link;
    }
    return nullptr;
}

float ModulationTarget::shapeValue(int32_t shape, float x) noexcept {
    switch (shape) {
    case ModulationLinkModel::Linear:
        return x;
    case ModulationLinkModel::Square:
        return x * x;
    case ModulationLinkModel::Cubic:
        return x * x * x;
    case ModulationLinkModel::InvSquare: {
        const float y = 1.0f - x;
        return 1.0f - y * y;
    }
    case ModulationLinkModel::InvCubic: {
        const float y = 1.0f - x;
        return 1.0f - y * y * y;
    }
    case ModulationLinkModel::SquareRoot:
        return std::sqrt(x);
    case ModulationLinkModel::CubeRoot:
        return std::cbrt(x);
    case ModulationLinkModel::Sine:
        return smoothStep(x);
    case ModulationLinkModel::DoubleSine:
        return smoothStep(smoothStep(x));
    case ModulationLinkModel::Quantize0025:
        return x < 0.25f ? 1.0f : 0.0f;
    case ModulationLinkModel::Quantize0050:
        return x < 0.5f ? 1.0f : 0.0f;
    case ModulationLinkModel::Quantize0075:
        return x < 0.75f ? 1.0f : 0.0f;
    case ModulationLinkModel::Quantize2550:
        return (x >= 0.25f && x < 0.5f) ? 1.0f : 0.0f;
    case ModulationLinkModel::Quantize5075:
        return (x >= 0.5f && x < 0.75f) ? 1.0f : 0.0f;
    case ModulationLinkModel::Quantize75100:
        return x >= 0.75f ? 1.0f : 0.0f;
    default:
        return x;
    }
}

namespace {

// applyLink's step, inlined into the tick's walk over a target's links (a call per link there
// cost as much as its arithmetic).
[[gnu::always_inline]] inline void applyLinkStep(const ModulationLink& link, float& multiplier, float& offset,
                                                 float sourceValue) noexcept {
    const ModulationLinkModel* model = link.model.get();
    if (model == nullptr)
        return;

    // Linear, the shape of nearly every link, without the call.
    const int32_t shape = model->shape;
    const float shaped =
        shape == ModulationLinkModel::Linear ? sourceValue : ModulationTarget::shapeValue(shape, sourceValue);
    float v = sourceValue + (shaped - sourceValue) * model->shapeAmount;

    const float depth = link.source != nullptr ? link.source->getDepth() : 1.0f;
    const int32_t depthMode = link.source != nullptr ? link.source->getDepthMode() : 0;
    float a = depth;
    if (depthMode != 0) {
        // A signed depth around 0.5: above acts upwards, at or below inverts the value.
        if (depth > 0.5f) {
            a = 2.0f * depth - 1.0f;
            if (depthMode == 1)
                v = (v + 1.0f) * 0.5f;
        } else {
            a = 1.0f - 2.0f * depth;
            v = depthMode == 1 ? (1.0f - v) * 0.5f : 1.0f - v;
        }
    }

    const uint32_t mode = model->mappingMode;
    if (mode >= ModulationLinkModel::kNumMappingModes)
        return;
    const float r = model->min + v * (model->max - model->min);
    const float amount = a * model->amount;
    switch (mode) {
    case ModulationLinkModel::Scaled:
        multiplier *= 1.0f + amount * (r - 1.0f);
        break;
    case ModulationLinkModel::Bipolar:
        offset += amount * (2.0f * r - 1.0f);
        break;
    case ModulationLinkModel::CenterScaled:
        multiplier *= 1.0f - amount * (1.0f - r);
        offset += amount * (1.0f - r) * 0.5f;
        break;
    case ModulationLinkModel::ReverseScaled:
        multiplier *= 1.0f - amount * (1.0f - r);
        offset += amount * (1.0f - r);
        break;
    case ModulationLinkModel::Unipolar:
        offset += amount * r;
        break;
    case ModulationLinkModel::ReverseUnipolar:
        offset -= amount * r;
        break;
    default:
        break;
    }
}

} // namespace

void ModulationTarget::applyLink(const ModulationLink& link, float& multiplier, float& offset,
                                 float sourceValue) noexcept {
    applyLinkStep(link, multiplier, offset, sourceValue);
}

void ModulationTarget::combineLinks() noexcept {
    if (firstLink == nullptr) {
        // Links that vanished with a destroyed source leave their parameters marked: restore
        // them once. Otherwise a target without links is left alone.
        if (!modulatedParameters.empty()) {
            modulatedParameters.forEach(
                [this](int32_t p) { setModulationValue(p, clamp01(getBaseValue(p))); });
            modulatedParameters = ParameterSet();
        }
        return;
    }

    float multipliers[kMaxParameters];
    float offsets[kMaxParameters];
    int32_t touched[kMaxParameters];
    int32_t numTouched = 0;
    ParameterSet seen;
    const int32_t limit = getNumModulatableParameters();

    for (ModulationLink* link = firstLink; link != nullptr; link = link->nextInTarget) {
        ModulationLinkModel* model = link->model.get();
        ModulationSource* source = link->source;
        if (model == nullptr || source == nullptr || !model->enabled || !source->isActive())
            continue;
        // Read each index once and check it against the real ends: a model edited after it was
        // connected must not index past the arrays.
        const int64_t parameter = model->parameter;
        const int64_t output = model->sourceOutput;
        if (!ModulationLinkModel::isValidParameterIndex(parameter, limit) ||
            !ModulationLinkModel::isValidOutputIndex(output, source->getNumOutputs()))
            continue;
        const auto p = static_cast<int32_t>(parameter);
        const bool firstTouch = !seen.test(p);
        if (firstTouch) {
            multipliers[p] = 1.0f;
            offsets[p] = 0.0f;
        }
        const float x = source->getOutput(static_cast<int32_t>(output));
        applyLinkStep(*link, multipliers[p], offsets[p], x);
        if (model->oneShot)
            model->enabled = false;
        if (firstTouch) {
            seen.set(p);
            touched[numTouched++] = p;
        }
    }

    std::swap(seen, modulatedParameters);  // `seen` now holds the previous set

    for (int32_t i = 0; i < numTouched; ++i) {
        const int32_t p = touched[i];
        setModulationValue(p, clamp01(getBaseValue(p) * multipliers[p] + offsets[p]));
    }

    if (seen != modulatedParameters) {
        seen.forEach([this](int32_t p) {
            if (!modulatedParameters.test(p))
                setModulationValue(p, clamp01(getBaseValue(p)));
        });
    }
}

void ModulationTarget::onLinkRemoved(int64_t parameter) noexcept {
    if (parameter >= 0 && parameter < getNumModulatableParameters()) {
        const auto p = static_cast<int32_t>(parameter);
        if (!modulatedParameters.test(p)) {
            setModulationValue(p, getBaseValue(p));
        } else {
            bool stillDriven = false;
            for (ModulationLink* link = firstLink; link != nullptr; link = link->nextInTarget) {
                if (link->model && link->model->parameter == parameter) {
                    stillDriven = true;
                    break;
                }
            }
            if (!stillDriven) {
                // The parameter lost its last link: give it its base value back now rather than
                // leave it at the last modulated value.
                setModulationValue(p, clamp01(getBaseValue(p)));
                clearBit(modulatedParameters, p);
            }
        }
    }
    if (firstLink == nullptr && !modulatedParameters.empty()) {
        modulatedParameters.forEach(
            [this](int32_t q) { setModulationValue(q, clamp01(getBaseValue(q))); });
        modulatedParameters = ParameterSet();
    }
}

} // namespace Halvern

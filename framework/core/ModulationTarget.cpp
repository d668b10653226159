#include "framework/core/ModulationTarget.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "framework/core/ModulationSource.h"
#include "framework/core/ModulationTargetWalk.h"

namespace Halvern {

namespace {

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


void ModulationTarget::applyLink(const ModulationLink& link, float& multiplier, float& offset,
                                 float sourceValue) noexcept {
    modulation_walk::applyLinkStep(link, multiplier, offset, sourceValue);
}

void ModulationTarget::combineLinks() noexcept {
    combineLinksWith<VirtualAccess>();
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
                setModulationValue(p, modulation_walk::clamp01(getBaseValue(p)));
                clearBit(modulatedParameters, p);
            }
        }
    }
    if (firstLink == nullptr && !modulatedParameters.empty()) {
        modulatedParameters.forEach(
            [this](int32_t q) { setModulationValue(q, modulation_walk::clamp01(getBaseValue(q))); });
        modulatedParameters = ParameterSet();
    }
}

} // namespace Halvern

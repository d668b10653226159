#include "engine/modules/modulators/VelocityModulatorBase.h"

#include <algorithm>
#include <cmath>

namespace Dvk {

float PowerShape::shape(float x, float amount) const noexcept {
    const float a = std::clamp(std::isfinite(amount) ? amount : 0.0f, -1.0f, 1.0f);
    if (a == 0.0f)
        return x;
    return std::pow(x, std::pow(4.0f, -a));
}

namespace {
std::shared_ptr<const MidiModulatorShape> defaultShape() {
    static const auto shared = std::make_shared<const PowerShape>();
    return shared;
}
} // namespace

DvkMidiModulator::DvkMidiModulator(InstrumentServices* instrument, const std::string& uid)
    : DvkModulator(instrument, uid), curve(defaultShape()) {}

DvkMidiModulator::~DvkMidiModulator() = default;

std::string DvkMidiModulator::getParameterName(int32_t index) const {
    switch (index) {
    case kMin:
        return "Min";
    case kMax:
        return "Max";
    case kShape:
        return "Shape";
    default:
        return DvkModulator::getParameterName(index);
    }
}

float DvkMidiModulator::getParameterDefault(int32_t index) const {
    switch (index) {
    case kMin:
        return 0.0f;
    case kMax:
        return 1.0f;
    case kShape:
        return 0.5f;  // neutral curve
    default:
        return DvkModulator::getParameterDefault(index);
    }
}

void DvkMidiModulator::setParameter(int32_t index, float value) noexcept {
    DvkModulator::setParameter(index, value);
    if (index == kMin || index == kMax || index == kShape)
        curveChanges.fetch_add(1, std::memory_order_relaxed);
}

bool DvkMidiModulator::processVoices(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/,
                                     int32_t /*count*/) noexcept {
    return true;
}

std::unique_ptr<Halvern::IVoiceManager> DvkMidiModulator::createVoiceManager() {
    return makeVoiceManager(getProcessingLevel() != 0 ? 1 : getNumVoices());
}

void DvkMidiModulator::setShape(std::shared_ptr<const MidiModulatorShape> next) {
    curve = next != nullptr ? std::move(next) : defaultShape();
}

float DvkMidiModulator::mapValue(float x) const noexcept {
    return mapValue(x, getParameter(kMin), getParameter(kMax), getParameter(kShape));
}

float DvkMidiModulator::mapValue(float x, float min, float max, float shapeParameter) const noexcept {
    const float in = std::clamp(std::isfinite(x) ? x : 0.0f, 0.0f, 1.0f);
    return min + (max - min) * curve->shape(in, shapeParameter * 2.0f - 1.0f);
}

// ---- voice ----------------------------------------------------------------------------------

float DvkMidiModulator::Voice::mapped(float x) const noexcept {
    return midiModulator->mapValue(x, getModulationValue(kMin), getModulationValue(kMax), getModulationValue(kShape));
}

void DvkMidiModulator::Voice::setInput(float x) noexcept {
    input = x;
    value = mapped(x);
}

void DvkMidiModulator::Voice::handleParameterChange(int32_t index, float /*value*/) noexcept {
    if (index == kMin || index == kMax || index == kShape)
        value = mapped(input);
}

void DvkMidiModulator::Voice::start() noexcept {
    ModulatorVoice::start();
    reset();
}

void DvkMidiModulator::Voice::reset() noexcept {
    setInput(0.0f);
}

} // namespace Dvk

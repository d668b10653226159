#include "engine/modules/modulators/VelocityModulatorBase.h"

#include <algorithm>
#include <cmath>
#include <iterator>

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

namespace {
constexpr ParameterSpec kSpecs[] = {
    ParameterSpec::percent("Min", 0.0f),
    ParameterSpec::percent("Max", 1.0f),
    ParameterSpec::percent("Shape", 0.5f),  // neutral curve
};
} // namespace

static_assert(DvkMidiModulator::kMin + std::size(kSpecs) == DvkMidiModulator::kNumMidiModulatorParameters);
const ParameterTable DvkMidiModulator::kParameterTable =
    ParameterTable::of(DvkMidiModulator::kMin, kSpecs, &DvkModulator::kParameterTable);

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

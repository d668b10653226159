/*
 * Maps a MIDI input through a window, a bend and a Min to Max range, and holds the result per
 * voice. A derived voice calls setInput from its events; that stores the raw input, maps it with
 * the module's parameters and advances the modulation epoch if the result moved. Parameter changes
 * map the stored input again. The settings supply the window and pass state on to an optional
 * extension. A display provider samples the same curve, so the drawing follows the mapping the
 * voices use.
 */
#include "engine/modules/modulators/VelocityModulatorBase.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/modules/modulators/EnvelopeCommon.h"
#include "framework/core/SampleProvider.h"

namespace Dvk::Mod {

namespace {

constexpr ParameterSpec kVelocityModulatorBaseSpecs[] = {
    ParameterSpec::percent("Min", 0.0f),
    ParameterSpec::percent("Max", 1.0f),
    ParameterSpec::percent("Shape", 0.5f), // linear
};

// P_k (u) = k u + (3 - 2k) u^2 + (k - 2) u^3: 0 at 0, 1 at 1, slope k at 0 and 0 at 1.
float easeCubic(float k, float u) noexcept {
    // For k = 3 this equals 1 - (1 - u)^3, so u = 0.5 gives 0.875. The bend calls it with k from 1
    // to 3 while s stays within -1 .. 1.
    return u * (k + u * ((3.0f - 2.0f * k) + u * (k - 2.0f)));
}

// The mapping curve for the editor: width points, inputs i x step.
class MappingDisplay : public Halvern::SampleProvider {
public:
    MappingDisplay(DvkMidiModulator& module, int32_t width, float step)
        : modulator(module), points(width > 0 ? uint64_t(width) : 0u), step(step) {
        // At version 0 the field defaults stay until update; they match the table's defaults of
        // Min 0, Max 1 and a linear Shape. The module is held by reference and must outlive the
        // provider.
        version = module.waveformVersion;
        if (version != 0)
            readModule();
    }
    uint64_t getLength() override { return points; }
    float getSample(uint64_t index) override {
        if (index >= points)
            return 0.0f;
        // Range and bend are the copies taken by readModule, but shapeCurve reads the window from
        // the live settings.
        return min + (max - min) * modulator.shapeCurve(static_cast<float>(index) * step, s);
    }
    int32_t getPolarity() override { return 0; }
    void update() override {
        readModule();
        SampleProvider::update();
    }

private:
    void readModule() {
        min = modulator.getParameter(DvkMidiModulator::kMin);
        max = modulator.getParameter(DvkMidiModulator::kMax);
        // Turns Shape 0, 0.5 and 1 into a bend of -1, 0 and 1, as mapValue does; the two must stay
        // alike.
        s = 2.0f * modulator.getParameter(DvkMidiModulator::kShape) - 1.0f;
    }
    DvkMidiModulator& modulator;
    uint64_t points;
    float step;
    float min = 0.0f;
    float max = 1.0f;
    float s = 0.0f;
};

} // namespace

// Fails the build if a spec is added or removed without adjusting the index constants: 7 + 3 = 10.
static_assert(DvkMidiModulator::kMin + std::size(kVelocityModulatorBaseSpecs) ==
              DvkMidiModulator::kNumMidiModulatorParameters);
const ParameterTable DvkMidiModulator::kParameterTable =
    ParameterTable::of(DvkMidiModulator::kMin, kVelocityModulatorBaseSpecs, &DvkModulator::kParameterTable);

DvkMidiModulator::DvkMidiModulator(InstrumentServices* instrument, const std::string& uid)
    : DvkModulator(instrument, uid), midiSettings(std::make_unique<MidiModulatorSettings>()) {
    setSettings(midiSettings.get());
}

DvkMidiModulator::~DvkMidiModulator() {
    // The base must not keep a pointer to settings that are destroyed before its own destructor
    // runs.
    setSettings(nullptr);
}

void DvkMidiModulator::setParameter(int32_t index, float value) noexcept {
    // The value is stored before the counter moves, so a redraw prompted by the counter finds the
    // new value.
    DvkModulator::setParameter(index, value);
    if (index == kMin || index == kMax || index == kShape)
        ++waveformVersion;
}

bool DvkMidiModulator::processVoices(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/,
                                     int32_t /*count*/) noexcept {
    // No audio is made and the buffers are left alone; voice values change through events and
    // parameters.
    return true;
}

std::unique_ptr<Halvern::IVoiceManager> DvkMidiModulator::createVoiceManager() {
    return makeVoiceManager(getProcessingLevel() != 0 ? 1 : getNumVoices());
}

float DvkMidiModulator::shapeCurve(float x, float s) const noexcept {
    const MidiModulatorSettings& w = *midiSettings;
    float d = 0.0f;
    // If the window's end is at or below its start, one of the first two branches takes every
    // ordinary input: the window acts as a step just above windowStart, and windowScale is not
    // used.
    if (x <= w.windowStart)
        d = 0.0f;
    else if (x >= w.windowEnd)
        d = 1.0f;
    else
        d = (x - w.windowStart) * w.windowScale;
    // A bend that is not finite would spoil the result, so the windowed input is returned unbent.
    if (!std::isfinite(s))
        return d;
    float y = d;
    if (s >= 0.0f) {
        // With d = 0.5 and s = 0.5, k is 2 and the two passes give 0.75 and 0.9375. Blending by
        // 0.5 below gives 0.71875; s = -0.5 mirrors that to 0.28125.
        const float k = 1.0f + 2.0f * s;
        y = easeCubic(k, easeCubic(k, d));
    } else {
        const float k = 1.0f - 2.0f * s;
        y = 1.0f - easeCubic(k, easeCubic(k, 1.0f - d));
    }
    return d + std::fabs(s) * (y - d);
}

float DvkMidiModulator::mapValue(float x) const noexcept {
    const float min = getParameter(kMin);
    const float max = getParameter(kMax);
    const float s = 2.0f * getParameter(kShape) - 1.0f;
    // Min may exceed Max, which inverts the output: Min 1 and Max 0 turn a full input into 0.
    return min + (max - min) * shapeCurve(x, s);
}

std::unique_ptr<Halvern::SampleProvider> DvkMidiModulator::getWaveformProvider(int32_t /*index*/, int32_t width,
                                                                              int32_t cycles) {
    // The inputs start at 0 and stop one step short of the end: 100 points over one cycle reach
    // 0.99. A width of 0 or less gives an empty provider.
    const float step = width > 0 ? static_cast<float>(cycles) / static_cast<float>(width) : 0.0f;
    return std::make_unique<MappingDisplay>(*this, width, step);
}

std::string DvkMidiModulator::getWaveformName(int32_t /*index*/) {
    return getDisplayName();
}

// ---- settings -------------------------------------------------------------------------------

void DvkMidiModulator::MidiModulatorSettings::updateWindow() noexcept {
    windowStart = static_cast<float>(minValue) / 127.0f;
    windowEnd = static_cast<float>(maxValue) / 127.0f;
    // Equal limits would divide by zero, so the scale is 1 there. Limits 32 and 96 give 127 / 64,
    // about 1.98.
    windowScale = minValue == maxValue ? 1.0f : 1.0f / (windowEnd - windowStart);
}

void DvkMidiModulator::MidiModulatorSettings::reset() {
    minValue = 0;
    maxValue = 127;
    windowStart = 0.0f;
    windowEnd = 1.0f;
    windowScale = 1.0f;
    // The extension is an optional plain pointer that is not owned here, so each use checks it for
    // null.
    if (extension != nullptr)
        extension->reset();
}

void DvkMidiModulator::MidiModulatorSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& m = value.get<picojson::object>();
    m["min"] = picojson::value(minValue);
    m["max"] = picojson::value(maxValue);
    // Written into the same object after "min" and "max", so an extension key with either name
    // would replace it.
    if (extension != nullptr)
        extension->getState(value);
}

bool DvkMidiModulator::MidiModulatorSettings::setState(const picojson::value& value) {
    minValue = 0;
    maxValue = 127;
    windowStart = 0.0f;
    windowEnd = 1.0f;
    windowScale = 1.0f;
    if (!value.is<picojson::object>()) {
        // The extension falls back to its defaults too, so both parts match after a failed read.
        if (extension != nullptr)
            extension->reset();
        return false;
    }
    readEnvelopeInteger(value, "min", minValue);
    readEnvelopeInteger(value, "max", maxValue);
    // Must follow both reads, since shapeCurve uses just the derived window fields.
    updateWindow();
    if (extension != nullptr)
        extension->setState(value);
    return true;
}

// ---- voice ----------------------------------------------------------------------------------

DvkMidiModulator::Voice::Voice(DvkMidiModulator* owner) : ModulatorVoice(owner), midiModulator(owner) {
    // The value moves only with the events and parameters below, each of which advances the
    // modulation epoch: targets fold this voice's links and do not read it per control tick.
    setSteady(true);
}

void DvkMidiModulator::Voice::setInput(float x) noexcept {
    // Kept even if the mapped value stays the same, as with Min equal to Max, because a later
    // parameter change maps it again.
    inputValue = x;
    const float mapped = midiModulator->mapValue(x);
    // A repeated value does not advance the epoch, which spares the targets needless work.
    if (mapped != mappedValue) {
        mappedValue = mapped;
        Halvern::ModulationEpoch::advance();
    }
}

void DvkMidiModulator::Voice::handleParameterChange(int32_t index, float /*value*/) noexcept {
    if (index == kMin || index == kMax || index == kShape)
        mappedValue = midiModulator->mapValue(inputValue);
    // Any of this voice's parameters may be its depth ("Mod amount") or change its value.
    Halvern::ModulationEpoch::advance();
}

void DvkMidiModulator::Voice::start() noexcept {
    ModulatorVoice::start();
    resetValue();
    Halvern::ModulationEpoch::advance();  // the start set the depth without every hand-over
}

void DvkMidiModulator::Voice::resetValue() noexcept {
    // The output becomes the mapped 0, not plain 0: with Min 0.25 and the default window it rests
    // at 0.25.
    setInput(0.0f);
}

} // namespace Dvk::Mod

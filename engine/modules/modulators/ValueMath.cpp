/*
 * Implements three modulators that turn one input value into outputs: its trend and change, a
 * short pulse, or a weight for each of several outputs. The differentiator compares successive
 * inputs and so keeps the last one per voice. The pulse is set by a parameter change and cleared
 * by the next render. The selector keeps no voice state: each output read computes its weight from
 * the current input and the shared settings. The parameter tables extend the modulator base's
 * table, so their order must match the index constants.
 */
#include "engine/modules/modulators/ValueMath.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "dsp/core/kernels/FastSin.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Mod {

namespace {

// Keeps the low 32 bits of a stored integer, without saturating: 4294967300 becomes 4 and
// 4294967295 becomes -1. Users of the result therefore have to handle negative counts.
int32_t lowInt(int64_t v) noexcept { return static_cast<int32_t>(static_cast<uint32_t>(v & 0xFFFFFFFF)); }

template <typename Module>
std::unique_ptr<Halvern::IVoiceManager> makeVoices(Module* module) {
    // A nonzero processing level needs a single voice; otherwise the module's own voice count
    // applies.
    return std::make_unique<Halvern::VoiceManager<typename Module::Voice>>(
        module, 1, module->getProcessingLevel() != 0 ? 1 : module->getNumVoices());
}

std::string selectorValueText(const Halvern::InternalPlugin& owner, float value) {
    // The cast relies on this function being listed in the selector's specs alone, so the owner is
    // a DvkValueSelector.
    const auto& selector = static_cast<const DvkValueSelector&>(owner);
    const DvkValueSelector::DvkValueSelectorSettings& s = selector.getSelectorSettings();
    const int32_t n = lowInt(s.nsteps);
    if (s.displayCurrentOutput && n > 0) {
        const float v = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
        // Rounds to the nearest of n evenly spaced positions. With n = 4 and v = 0.5, 3 * 0.5 +
        // 0.5 = 2 picks output 2, shown as "V3" unless it has a custom name.
        const auto j = static_cast<int32_t>(static_cast<float>(n - 1) * v + 0.5f);
        std::string name = selector.getCustomOutputName(j);
        return name.empty() ? selector.getDefaultOutputName(j) : name;
    }
    // Naming the base class bypasses virtual dispatch, so the base's own text is used.
    return selector.Halvern::InternalPlugin::getParameterDisplay(DvkValueSelector::kValue, value);
}

// Entries are numbered upwards from kNumModulatorParameters. Reordering them would detach kValue
// and kBoost from their parameters.
constexpr ParameterSpec kDifferentiatorSpecs[] = {
    ParameterSpec::percent("Value", 1.0f),
    ParameterSpec::percent("Boost", 0.0f),
};
constexpr ParameterSpec kPulseSpecs[] = {
    ParameterSpec::percent("Value", 1.0f),
};
constexpr ParameterSpec kSelectorSpecs[] = {
    ParameterSpec::custom("Value", 0.0f, &selectorValueText),
};


} // namespace

// ---- differentiator -------------------------------------------------------------------------

const ParameterTable DvkValueDifferentiator::kParameterTable =
    ParameterTable::of(DvkModulator::kNumModulatorParameters, kDifferentiatorSpecs, &DvkModulator::kParameterTable);

std::unique_ptr<Halvern::IVoiceManager> DvkValueDifferentiator::createVoiceManager() { return makeVoices(this); }

std::string DvkValueDifferentiator::getDefaultOutputName(int32_t output) const {
    return output == 0 ? "Trend" : output == 1 ? "Delta" : std::string();
}

void DvkValueDifferentiator::Voice::start() noexcept {
    ModulatorVoice::start();
    // Seeding with the current input keeps the first computeOutput from reporting the step from a
    // former note's value as a change.
    previous = getNumModulationValues() > kValue ? getModulationValue(kValue) : 0.0f;
    trend = 0.0f;
    delta = 0.0f;
}

void DvkValueDifferentiator::Voice::computeOutput() noexcept {
    const float prev = previous;
    const int32_t held = getNumModulationValues();
    // A voice may hold fewer modulation values than the table has parameters, hence the count
    // check before each read; the fallbacks are input 0 and gain 1.
    const float x = held > kValue ? getModulationValue(kValue) : 0.0f;
    previous = x;
    const float gain = held > kBoost ? 1.0f + 999.0f * getModulationValue(kBoost) : 1.0f;
    const float d = (x - prev) * gain;
    // Maps -1 .. 1 onto 0 .. 1, with no change at 0.5. Going from 0.50 to 0.52 without boost gives
    // 0.51; with boost 0.1 the gain is 100.9, the product exceeds 1 and the result is 1.
    delta = d > 1.0f ? 1.0f : (std::max(d, -1.0f) + 1.0f) * 0.5f;
    // An unchanged input takes neither branch, so the trend keeps its last direction.
    if (x > prev)
        trend = 1.0f;
    else if (x < prev)
        trend = 0.0f;
}

// ---- value pulse ----------------------------------------------------------------------------

const ParameterTable DvkValuePulse::kParameterTable =
    ParameterTable::of(DvkModulator::kNumModulatorParameters, kPulseSpecs, &DvkModulator::kParameterTable);

std::unique_ptr<Halvern::IVoiceManager> DvkValuePulse::createVoiceManager() { return makeVoices(this); }

void DvkValuePulse::Voice::handleParameterChange(int32_t index, float value) noexcept {
    // A value equal to the one now held clears the output: 0.7 sets it to 0.7, and a second 0.7
    // before the next render returns it to 0.
    if (index == kValue)
        output = output == value ? 0.0f : value;
}

bool DvkValuePulse::Voice::render(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/, int32_t /*count*/) noexcept {
    output = 0.0f;
    return true;
}

// ---- output selector ------------------------------------------------------------------------

void DvkValueSelector::DvkValueSelectorSettings::reset() {
    nsteps = 4;
    interpolationMode = 0;
    displayCurrentOutput = false;
}

void DvkValueSelector::DvkValueSelectorSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& o = value.get<picojson::object>();
    o["nsteps"] = picojson::value(nsteps);
    o["interpolationMode"] = picojson::value(interpolationMode);
    o["displayCurrentOutput"] = picojson::value(displayCurrentOutput);
}

bool DvkValueSelector::DvkValueSelectorSettings::setState(const picojson::value& value) {
    // Restores the defaults before the type check, so a value that is not an object leaves 4
    // outputs in mode 0.
    reset();
    if (!value.is<picojson::object>())
        return false;
    // Count and mode are stored as read, without limits; the code that uses them deals with
    // negative counts and unknown modes.
    Halvern::jsonGetInt64(value, "nsteps", nsteps);
    Halvern::jsonGetInt64(value, "interpolationMode", interpolationMode);
    Halvern::jsonGetBool(value, "displayCurrentOutput", displayCurrentOutput);
    return true;
}

const ParameterTable DvkValueSelector::kParameterTable =
    ParameterTable::of(DvkModulator::kNumModulatorParameters, kSelectorSpecs, &DvkModulator::kParameterTable);

DvkValueSelector::DvkValueSelector(InstrumentServices* instrument, const std::string& uid)
    : DvkModulator(instrument, uid), settings(std::make_unique<DvkValueSelectorSettings>()) {
    // The base receives a plain pointer, while the unique_ptr keeps ownership.
    setSettings(settings.get());
}

// The settings member is destroyed before the base destructor runs, so the base's pointer is
// cleared first.
DvkValueSelector::~DvkValueSelector() { setSettings(nullptr); }

std::unique_ptr<Halvern::IVoiceManager> DvkValueSelector::createVoiceManager() { return makeVoices(this); }

int32_t DvkValueSelector::getNumModulationOutputs() const noexcept { return std::max(lowInt(settings->nsteps), 0); }

std::string DvkValueSelector::getDefaultOutputName(int32_t output) const { return "V" + std::to_string(output + 1); }

float DvkValueSelector::outputValue(int32_t k, float value) const noexcept {
    const int32_t n = lowInt(settings->nsteps);
    const int64_t mode = settings->interpolationMode;
    if (n <= 0 || k < 0 || k >= n)
        return 0.0f;
    const float x = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    if (mode == 0) {
        // Splits 0 .. 1 into n equal ranges. With n = 4, x = 0.6 gives 2.4 and so output 2; x = 1
        // gives 4, which the next check brings back to the last output, 3.
        int32_t i = static_cast<int32_t>(x * static_cast<float>(n));
        if (i >= n)
            i = n - 1;
        return k == i ? 1.0f : 0.0f;
    }
    if (mode != 1 && mode != 2)
        return 0.0f;
    const int32_t a = n - 1;
    // A single output has nothing to fade to: it reads 1.
    if (a == 0)
        return 1.0f;
    const auto A = static_cast<float>(a);
    const int32_t i = static_cast<int32_t>(A * x);
    // The position between output i and the next. With n = 4 and x = 0.5, A is 3, i is 1 and upper
    // is 0.5, so outputs 1 and 2 share equally. At x = 1, i is already the last output and upper
    // is 0.
    const float upper = (x - static_cast<float>(i) / A) * A;
    float w = 0.0f;
    if (k == i)
        w = 1.0f - upper;
    else if (k == i + 1)
        w = upper;
    else
        return 0.0f;
    return mode == 1 ? w : Halvern::Dsp::fastSinPi(w);
}

float DvkValueSelector::Voice::getOutput(int32_t output) noexcept {
    // Nothing is cached, so a change of the input or settings shows at the next read.
    const float x = getNumModulationValues() > kValue ? getModulationValue(kValue) : 0.0f;
    return selector->outputValue(output, x);
}

} // namespace Dvk::Mod

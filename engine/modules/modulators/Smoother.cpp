/*
 * Glides each voice's output towards its "Amount" instead of jumping. A parameter change sets the
 * per-tick factor or a new target with its end threshold, and each control tick then moves the
 * output one step until it settles. The module turns "Time" into milliseconds and milliseconds
 * into the factor, using limits from the settings. When both limits are equal, voices take a
 * factor the module computed beforehand.
 */
#include "engine/modules/modulators/Smoother.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Mod {

namespace {

const DvkSmoother& smootherOf(const Halvern::InternalPlugin& owner) { return static_cast<const DvkSmoother&>(owner); }

// The text is chosen by the time in seconds. With the default limits a value of 0.5 gives 1 + 999
// x 0.125 = 125.875 ms, which is shown as "126 ms".
std::string smootherTimeText(const Halvern::InternalPlugin& owner, float value) {
    const float t = smootherOf(owner).timeFromValue(value) * 0.001f;
    if (t < 0.02f)
        return fmt::format("{:.1f} ms", t * 1000.0f);
    if (t < 1.0f)
        return fmt::format("{:.0f} ms", t * 1000.0f);
    return fmt::format("{:.2f} s", t);
}

std::string amountText(const Halvern::InternalPlugin& owner, float value) {
    const DvkSmoother& smoother = smootherOf(owner);
    if (smoother.getSmootherSettings().displayFromTarget) {
        // The link-target lookup reads the links only; it changes nothing.
        std::string text = const_cast<DvkSmoother&>(smoother).getLinkTargetDisplay(0, value);
        if (!text.empty())
            return text;
    }
    // The qualified name skips virtual dispatch and asks the base directly for its generic text.
    return smoother.Halvern::InternalPlugin::getParameterDisplay(DvkSmoother::kAmount, value);
}

constexpr ParameterSpec kSmootherSpecs[] = {
    ParameterSpec::custom("Time", 0.5f, &smootherTimeText),
    ParameterSpec::custom("Amount", 0.0f, &amountText),
};

// Leaves out unchanged when the member is absent, is not a number or does not fit a finite float,
// so the caller's default stands.
void smootherReadFloat(const picojson::value& object, const char* key, float& out) {
    double v = 0.0;
    if (const picojson::value* member = Halvern::jsonMember(object, key);
        member != nullptr && Halvern::jsonReadDouble(*member, v) && std::isfinite(static_cast<float>(v)))
        out = static_cast<float>(v);
}

} // namespace

// ---- settings -------------------------------------------------------------------------------

void DvkSmoother::SmootherSettings::reset() {
    minDelayTime = 1.0f;
    maxDelayTime = 1000.0f;
    displayFromTarget = false;
}

void DvkSmoother::SmootherSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& o = value.get<picojson::object>();
    o["minDelayTime"] = picojson::value(static_cast<double>(minDelayTime));
    o["maxDelayTime"] = picojson::value(static_cast<double>(maxDelayTime));
    o["displayFromTarget"] = picojson::value(displayFromTarget);
}

bool DvkSmoother::SmootherSettings::setState(const picojson::value& value) {
    // Defaults go in first; members that are absent or unreadable then keep them, and a value that
    // is not an object leaves the settings at their defaults.
    reset();
    if (!value.is<picojson::object>())
        return false;
    smootherReadFloat(value, "minDelayTime", minDelayTime);
    smootherReadFloat(value, "maxDelayTime", maxDelayTime);
    Halvern::jsonGetBool(value, "displayFromTarget", displayFromTarget);
    return true;
}

// ---- module ---------------------------------------------------------------------------------

static_assert(DvkModulator::kNumModulatorParameters + std::size(kSmootherSpecs) == DvkSmoother::kNumParameters);
// The specs are placed after the base modulator's parameters, so their order must match the enum,
// with "Time" first at 7.
const ParameterTable DvkSmoother::kParameterTable =
    ParameterTable::of(DvkModulator::kNumModulatorParameters, kSmootherSpecs, &DvkModulator::kParameterTable);

DvkSmoother::DvkSmoother(InstrumentServices* instrument, const std::string& uid)
    : DvkModulator(instrument, uid), settings(std::make_unique<SmootherSettings>()) {
    setSettings(settings.get());
}

// The base's pointer is cleared before the settings object it refers to is destroyed with the
// members.
DvkSmoother::~DvkSmoother() { setSettings(nullptr); }

float DvkSmoother::timeFromValue(float value) const noexcept {
    const SmootherSettings& s = *settings;
    // Cubing gives short times more of the control's range: half way adds only an eighth of the
    // span between the limits.
    return s.minDelayTime + (s.maxDelayTime - s.minDelayTime) * value * value * value;
}

float DvkSmoother::coefficientForTime(float milliseconds) const noexcept {
    const float ticksPerSecond = getSampleRate() * getControlRate();
    // A time below 0 (a negative "minDelayTime") counts as none: its factor would be above 1 and
    // the glide would run away from its target instead of reaching it.
    if (!(milliseconds > 0.0f) || !(ticksPerSecond > 0.0f))
        return 0.0f;
    // After the full glide time the remaining distance is exp(-2 pi), about 0.0019 of the jump,
    // just under the 0.002 at which a voice settles. For 10 ms at 1000 ticks per second the factor
    // is exp(-0.628), about 0.53.
    const float c = std::exp(-6.2831855f / (milliseconds * 0.001f * ticksPerSecond));
    return std::isfinite(c) ? c : 0.0f;
}

void DvkSmoother::updateFixedCoefficient() noexcept {
    // Used when both limits are equal, so either one would give the same time.
    fixedCoefficient.store(coefficientForTime(settings->maxDelayTime), std::memory_order_relaxed);
}

bool DvkSmoother::setProgramState(const picojson::value& value, bool fullState) {
    // The base runs first so that the limits compared below are the ones in force after the state.
    const bool result = DvkModulator::setProgramState(value, fullState);
    if (settings->minDelayTime == settings->maxDelayTime)
        updateFixedCoefficient();
    return result;
}

bool DvkSmoother::processVoices(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/, int32_t /*count*/) noexcept {
    return true;
}

std::unique_ptr<Halvern::IVoiceManager> DvkSmoother::createVoiceManager() {
    // A non-zero processing level needs just one voice; otherwise there is one for each voice of
    // the module.
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 1, getProcessingLevel() != 0 ? 1 : getNumVoices());
}

// ---- voice ----------------------------------------------------------------------------------

void DvkSmoother::Voice::start() noexcept {
    ModulatorVoice::start();
    // With too few modulation values to include "Amount", the voice starts from 0.
    const float amount = getNumModulationValues() >= kNumParameters ? getModulationValue(kAmount) : 0.0f;
    current = amount;
    target = amount;
    output = amount;
    settled = true;
}

void DvkSmoother::Voice::handleParameterChange(int32_t index, float value) noexcept {
    if (index == kTime) {
        const SmootherSettings& s = smoother->getSmootherSettings();
        coefficient = s.minDelayTime != s.maxDelayTime ? smoother->coefficientForValue(value) : smoother->getFixedCoefficient();
    } else if (index == kAmount) {
        target = value;
        // Measured from where the glide stands now, so a change in mid-glide gets a threshold for
        // the remaining jump. A jump of 1 gives 0.002; one of 0.0001 would give 0.0000002 and is
        // raised to the minimum.
        threshold = std::max(std::fabs(value - current) * 0.002f, 0.000001f);
        settled = value == current;
    }
}

void DvkSmoother::Voice::computeOutput() noexcept {
    if (settled) {
        output = target;
        return;
    }
    // The distance to the target shrinks by the factor on each tick. From 0 to 1 with factor 0.5
    // the steps are 0.5, 0.75, 0.875 and so on, settling on the ninth tick with 1/512 left. A
    // factor of 0 reaches the target at once.
    const float next = (current - target) * coefficient + target;
    settled = threshold > std::fabs(target - next);
    if (settled) {
        current = target;
    } else {
        // The tiny offset flushes values too small to survive the addition to 0.
        current = (next + 1.0e-24f) - 1.0e-24f;
    }
    // The settling tick still outputs the computed step; the exact target follows on the next
    // tick.
    output = next;
}

} // namespace Dvk::Mod

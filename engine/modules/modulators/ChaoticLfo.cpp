/*
 * Produces modulation from two chaotic systems, Lorenz and Rossler, which share their settings,
 * parameters and voice logic and differ in equations, step scale and outputs. A voice turns
 * "Speed" and "Speed x" into h, the stretch of system time one control tick covers, and renews it
 * when either of them, the tempo or the sync changes. Each tick integrates the point over h, and
 * getOutput maps one coordinate into the Min to Max range. The three constants travel from the
 * settings into each voice as a plain array, so their order is shared by the tables and the
 * integrators.
 */
#include "engine/modules/modulators/ChaoticLfo.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/modules/modulators/LfoRate.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Mod {

namespace {

// integrate reads these by position (0 sigma, 1 r, 2 b), while the names serve as keys in the
// saved state. Reordering the entries would change the equations.
constexpr ChaoticLfoSettings::Constants kLorenzConstants = {{{"sigma", 10.0f}, {"r", 28.0f}, {"b", 8.0f / 3.0f}}};
constexpr ChaoticLfoSettings::Constants kRosslerConstants = {{{"a", 0.15f}, {"b", 0.2f}, {"c", 10.0f}}};

// Largest Lorenz sub-step and Rossler step that stay on the attractor, the most sub-steps a
// tick takes, and the distance from the origin past which a state restarts.
constexpr float kMaxLorenzSubStep = 0.005f;
constexpr float kMaxRosslerStep = 0.02f;
// With the step limits above, a tick covers at most 512 x 0.005 = 2.56 units of Lorenz time or 512
// x 0.02 = 10.24 of Rossler time.
constexpr int32_t kMaxSubSteps = 512;
constexpr float kRunawayBound = 1000.0f;

// Sub-steps for a tick of `ratio` largest steps: its ceiling, at most kMaxSubSteps (compared as
// a float first: a rate at the float limit would not fit an int).
int32_t subSteps(float ratio) noexcept {
    // A ratio of 2.3 gives 3 sub-steps. An infinite ratio fails the comparison and takes the cap.
    const float wanted = std::ceil(ratio);
    return wanted < static_cast<float>(kMaxSubSteps) ? static_cast<int32_t>(wanted) : kMaxSubSteps;
}

// Leaves out untouched when the key is absent, is not a number or does not fit a finite float, so
// the caller's default stands.
void chaoticLfoReadFloat(const picojson::value& object, const char* key, float& out) {
    double v = 0.0;
    if (const picojson::value* member = Halvern::jsonMember(object, key);
        member != nullptr && Halvern::jsonReadDouble(*member, v) && std::isfinite(static_cast<float>(v)))
        out = static_cast<float>(v);
}

const DvkChaoticLfo& chaosOf(const Halvern::InternalPlugin& owner) { return static_cast<const DvkChaoticLfo&>(owner); }

std::string chaoticLfoSpeedText(const Halvern::InternalPlugin& owner, float value) {
    const DvkChaoticLfo& lfo = chaosOf(owner);
    return lfoSpeedText(lfo, value, DvkChaoticLfo::kSpeedX, lfo.getChaosSettings().minFreq, lfo.getChaosSettings().maxFreq);
}

// Declared ahead because the text parser below needs it.
std::pair<float, float> speedRange(const Halvern::InternalPlugin& owner);

float chaoticLfoSpeedFromText(const Halvern::InternalPlugin& owner, float hz) {
    const DvkChaoticLfo& lfo = chaosOf(owner);
    // With this switch on, the typed number is placed linearly in the shown range: 4 in a range of
    // 2 to 10 gives 0.25. Equal ends would divide by zero and give 0 instead.
    if (lfo.getParameter(1) > 0.5f) {
        const auto [low, high] = speedRange(owner);
        return high != low ? (hz - low) / (high - low) : 0.0f;  // the generic reading over the range
    }
    return lfoSpeedFromHz(lfo, hz, DvkChaoticLfo::kSpeedX, lfo.getChaosSettings().minFreq, lfo.getChaosSettings().maxFreq);
}

// Asks lfoFrequency for both ends, as updateStep does for the running value, so the shown range
// agrees with what voices use before the "Speed x" multiplier.
std::pair<float, float> speedRange(const Halvern::InternalPlugin& owner) {
    const DvkChaoticLfo& lfo = chaosOf(owner);
    const ChaoticLfoSettings& s = lfo.getChaosSettings();
    return {lfoFrequency(lfo, 0.0f, s.minFreq, s.maxFreq), lfoFrequency(lfo, 1.0f, s.minFreq, s.maxFreq)};
}

std::string chaoticLfoSpeedXText(const Halvern::InternalPlugin& /*owner*/, float value) {
    return DvkPlugin::rateMultiplierName(value);
}

// Position decides the parameter index. "Unused" holds a place: without it every later entry would
// move down by one.
constexpr ParameterSpec kChaoticLfoSpecs[] = {
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::percent("Min", 0.0f),
    ParameterSpec::percent("Max", 1.0f),
    ParameterSpec::custom("Speed", 0.25f, &chaoticLfoSpeedText)
        .shownRange(&speedRange)
        .parsedBy(&chaoticLfoSpeedFromText),
    ParameterSpec::custom("Speed x", 0.5f, &chaoticLfoSpeedXText),
    ParameterSpec::percent("Range", 0.5f),
};

} // namespace

// ---- settings -------------------------------------------------------------------------------

ChaoticLfoSettings::ChaoticLfoSettings(const Constants& names) : constants(names) { reset(); }

void ChaoticLfoSettings::reset() {
    minFreq = 0.1f;
    maxFreq = 20.0f;
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = constants[i].defaultValue;
}

// Writes into an object that is already there, so keys put in by others survive; anything else is
// replaced by a new object.
void ChaoticLfoSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& o = value.get<picojson::object>();
    o["minFreq"] = picojson::value(static_cast<double>(minFreq));
    o["maxFreq"] = picojson::value(static_cast<double>(maxFreq));
    for (size_t i = 0; i < values.size(); ++i)
        o[constants[i].key] = picojson::value(static_cast<double>(values[i]));
}

bool ChaoticLfoSettings::setState(const picojson::value& value) {
    // Starting from the defaults means a missing key gives its default, not the value of the
    // previous state. A value that is not an object therefore also leaves the defaults, and
    // returns false.
    reset();
    if (!value.is<picojson::object>())
        return false;
    chaoticLfoReadFloat(value, "minFreq", minFreq);
    chaoticLfoReadFloat(value, "maxFreq", maxFreq);
    for (size_t i = 0; i < values.size(); ++i)
        chaoticLfoReadFloat(value, constants[i].key, values[i]);
    return true;
}

// ---- modules --------------------------------------------------------------------------------

static_assert(DvkModulator::kNumModulatorParameters + std::size(kChaoticLfoSpecs) == DvkChaoticLfo::kNumParameters);
const ParameterTable DvkChaoticLfo::kParameterTable =
    ParameterTable::of(DvkModulator::kNumModulatorParameters, kChaoticLfoSpecs, &DvkModulator::kParameterTable);

DvkChaoticLfo::DvkChaoticLfo(InstrumentServices* instrument, const std::string& uid,
                             const ChaoticLfoSettings::Constants& constants)
    : DvkModulator(instrument, uid), settings(std::make_unique<ChaoticLfoSettings>(constants)) {
    setSettings(settings.get());
}

// The settings are destroyed before the base, so its pointer is cleared first.
DvkChaoticLfo::~DvkChaoticLfo() { setSettings(nullptr); }

// No audio is rendered here; the modulation comes from the voices' computeOutput and getOutput.
bool DvkChaoticLfo::processVoices(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/, int32_t /*count*/) noexcept {
    return true;
}

DvkLorenzLFO::DvkLorenzLFO(InstrumentServices* instrument, const std::string& uid)
    : DvkChaoticLfo(instrument, uid, kLorenzConstants) {}

DvkLorenzLFO::~DvkLorenzLFO() = default;

// The system has three coordinates but only two outputs, "V1" and "V2"; the third only takes part
// in the integration.
std::string DvkLorenzLFO::getDefaultOutputName(int32_t output) const {
    return output >= 0 && output < 2 ? "V" + std::to_string(output + 1) : std::string();
}

std::unique_ptr<Halvern::IVoiceManager> DvkLorenzLFO::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 1, getProcessingLevel() != 0 ? 1 : getNumVoices());
}

DvkRosslerLFO::DvkRosslerLFO(InstrumentServices* instrument, const std::string& uid)
    : DvkChaoticLfo(instrument, uid, kRosslerConstants) {}

DvkRosslerLFO::~DvkRosslerLFO() = default;

std::string DvkRosslerLFO::getDefaultOutputName(int32_t output) const {
    return output >= 0 && output < 3 ? "v" + std::to_string(output + 1) : std::string();
}

std::unique_ptr<Halvern::IVoiceManager> DvkRosslerLFO::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 1, getProcessingLevel() != 0 ? 1 : getNumVoices());
}

// ---- voices ---------------------------------------------------------------------------------

DvkChaoticLfo::Voice::Voice(DvkChaoticLfo* owner, std::array<float, 3> start)
    : ModulatorVoice(owner), chaos(owner), constants(owner->getChaosSettings().values), point(start), startPoint(start) {}

// An index past the voice's modulation values reads as 0.
float DvkChaoticLfo::Voice::value(int32_t index) const noexcept {
    return index < getNumModulationValues() ? getModulationValue(index) : 0.0f;
}

void DvkChaoticLfo::Voice::start() noexcept {
    ModulatorVoice::start();
    // The module's constants also reach a voice built after the last settings change.
    constants = chaos->getChaosSettings().values;
    // Every note leaves from the same point, so equal settings and parameter values give the same
    // path.
    point = startPoint;
    // Makes the first tick also cover the block between the note's start and that tick, unless
    // startAmplitude cancels it.
    startBlockDue = true;
}

bool DvkChaoticLfo::Voice::startAmplitude() noexcept {
    // The layer ticks the voice at once as the note starts: no control block lies between the
    // start and that tick.
    startBlockDue = false;
    // This voice offers no amplitude of its own for the layer to follow.
    return false;
}

void DvkChaoticLfo::Voice::updateStep() noexcept {
    const ChaoticLfoSettings& s = chaos->getChaosSettings();
    const float f = lfoFrequency(*chaos, value(kSpeed), s.minFreq, s.maxFreq);
    const float k = DvkPlugin::rateMultiplierValue(value(kSpeedX));
    const float step = stepOf(f * k);
    // A negative or non-finite step becomes 0, which makes dt 0 and holds the point still instead
    // of filling it with NaN.
    h = std::isfinite(step) ? std::max(step, 0.0f) : 0.0f;
}

// Only these two shape the step; Min, Max and Range are read afresh by getOutput.
void DvkChaoticLfo::Voice::handleParameterChange(int32_t index, float /*value*/) noexcept {
    if (index == kSpeed || index == kSpeedX)
        updateStep();
}

void DvkChaoticLfo::Voice::onSettingsChanged() noexcept { constants = chaos->getChaosSettings().values; }

void DvkChaoticLfo::Voice::resetVoice() noexcept {
    ModulatorVoice::resetVoice();
    onSettingsChanged();
}

// The argument is not needed: updateStep works the frequency out again from the module.
void DvkChaoticLfo::Voice::setTempo(float /*bpm*/) noexcept { updateStep(); }

void DvkChaoticLfo::Voice::setTempoSync(bool /*on*/) noexcept { updateStep(); }

inline void DvkChaoticLfo::Voice::advance() noexcept {
    integrate();
    for (float c : point) {
        // One bad coordinate sends all three back to the start. The finite test is needed because
        // a NaN compares false with the bound. Without the restart, a diverged state would never
        // return.
        if (!std::isfinite(c) || std::fabs(c) > kRunawayBound) {
            point = startPoint;
            break;
        }
    }
}

void DvkChaoticLfo::Voice::computeOutput() noexcept {
    if (startBlockDue) {
        startBlockDue = false;
        advance();
    }
    advance();
}

float DvkChaoticLfo::Voice::getOutput(int32_t output) noexcept {
    // Coordinate 0 lands midway between Min and Max. With Range 0.5, coordinate 10 gives (0.05 x
    // 10 + 1) / 2 = 0.75, and the clamp begins at plus or minus 20. A Min above Max simply turns
    // the output upside down.
    const float scale = 0.1f * value(kRange);
    const float v = std::clamp((scale * coordinate(output) + 1.0f) * 0.5f, 0.0f, 1.0f);
    const float min = value(kMin);
    const float max = value(kMax);
    return min + (max - min) * v;
}

float DvkLorenzLFO::Voice::stepOf(float cyclesPerSecond) const noexcept {
    // Seconds per control block times speed: 64 samples at 48 kHz and 20 cycles per second give
    // about 0.0267.
    return chaos->getSamplePeriod() * static_cast<float>(chaos->getControlBlockSize()) * cyclesPerSecond;
}

void DvkLorenzLFO::Voice::integrate() noexcept {
    int32_t steps = 32;
    // 0.03125 is 1/32: the usual 32 sub-steps are enough up to h = 0.16, and beyond that the count
    // grows so that none exceeds the limit.
    if (h * 0.03125f > kMaxLorenzSubStep)
        steps = subSteps(h / kMaxLorenzSubStep);
    // The limit bites once the count is capped: h = 5 over 512 steps would be about 0.0098 each,
    // so it is cut to 0.005. The tick then covers 2.56 instead of 5, and the motion runs slower
    // rather than diverging.
    const float dt = std::min(h / static_cast<float>(steps), kMaxLorenzSubStep);
    const float sigma = constants[0], r = constants[1], b = constants[2];
    float x = point[0], y = point[1], z = point[2];
    for (int32_t i = 0; i < steps; ++i) {
        // Explicit Euler: all three new values come from the old point, so x, y and z are replaced
        // only after the last is computed.
        const float nx = x + sigma * (y - x) * dt;
        const float ny = y + (x * (r - z) - y) * dt;
        const float nz = z + (x * y - b * z) * dt;
        x = nx;
        y = ny;
        z = nz;
    }
    point = {x, y, z};
}

float DvkLorenzLFO::Voice::coordinate(int32_t output) const noexcept {
    return output == 0 ? point[0] : output == 1 ? point[1] : 0.0f;
}

float DvkRosslerLFO::Voice::stepOf(float cyclesPerSecond) const noexcept {
    // For the same speed, the step is 2.91 times the Lorenz one.
    return chaos->getSamplePeriod() * 2.91f * static_cast<float>(chaos->getControlBlockSize()) * cyclesPerSecond;
}

void DvkRosslerLFO::Voice::integrate() noexcept {
    int32_t steps = 1;
    // Small steps are taken whole. At 48 kHz with 64-sample blocks and 20 cycles per second, h is
    // about 0.0776, so 4 sub-steps of about 0.0194 are taken.
    if (h > kMaxRosslerStep)
        steps = subSteps(h / kMaxRosslerStep);
    // As in the Lorenz voice, a capped count shortens the time covered, here to 10.24, and keeps
    // the step within its limit.
    const float dt = std::min(h / static_cast<float>(steps), kMaxRosslerStep);
    const float a = constants[0], b = constants[1], c = constants[2];
    float x = point[0], y = point[1], z = point[2];
    for (int32_t i = 0; i < steps; ++i) {
        const float nx = x + (-y - z) * dt;
        const float ny = y + (x + a * y) * dt;
        const float nz = z + (b + z * (x - c)) * dt;
        x = nx;
        y = ny;
        z = nz;
    }
    point = {x, y, z};
}

float DvkRosslerLFO::Voice::coordinate(int32_t output) const noexcept {
    // The third coordinate is shifted down by 0.5 before scaling, so z = 0.5 gives the middle of
    // the output range. The range test also guards the array index.
    return output >= 0 && output < 3 ? (output == 2 ? point[2] - 0.5f : point[static_cast<size_t>(output)]) : 0.0f;
}

} // namespace Dvk::Mod

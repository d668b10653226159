/*
 * Evaluates a one-dimensional curve through up to 16 level values, once per voice update and once
 * more for the parameter text. A voice gathers its modulated input and levels in computeOutput(),
 * passes them to evaluateCurve() and keeps the result until the next update, so getOutput() only
 * hands it back. The text function takes the same path through evaluateModuleCurve(), but with the
 * module's own levels. Mode and point count come from the shared settings object at evaluation
 * time, so a change there needs no rebuild.
 */
#include "engine/modules/modulators/CurveInterpolator.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Mod {

namespace {

// The cast is unchecked: the owner must be a DvkCurveInterpolator, which holds as long as only
// this module's table uses the text function.
const DvkCurveInterpolator& interpolatorOf(const Halvern::InternalPlugin& owner) {
    return static_cast<const DvkCurveInterpolator&>(owner);
}

// With "dt" on, the text shows what the curve's value means to link target 0, not the raw input.
std::string curveInterpolatorInputText(const Halvern::InternalPlugin& owner, float value) {
    const DvkCurveInterpolator& module = interpolatorOf(owner);
    if (!module.getInterpolatorSettings().dt)
        return module.Halvern::InternalPlugin::getParameterDisplay(DvkCurveInterpolator::kInput, value);
    // The link-target lookup reads the links only; it changes nothing.
    return const_cast<DvkCurveInterpolator&>(module).getLinkTargetDisplay(0, module.evaluateModuleCurve(value));
}

// A rising ramp from 0 at Level1 to 1 at Level16. With 16 points and linear mode the default curve
// returns its input: 0.5 falls halfway between 7/15 and 8/15.
constexpr float curveInterpolatorLevel(int32_t n) {
    return static_cast<float>(n - 1) / 15.0f;
}

// The order sets the indices: these entries follow the modulator base's seven, so "Input" lands on
// 7 and "Level1" on 8. The assertion below checks only the count, not the order.
constexpr ParameterSpec kCurveInterpolatorSpecs[] = {
    ParameterSpec::custom("Input", 0.0f, &curveInterpolatorInputText),
    ParameterSpec::percent("Level1", curveInterpolatorLevel(1)),
    ParameterSpec::percent("Level2", curveInterpolatorLevel(2)),
    ParameterSpec::percent("Level3", curveInterpolatorLevel(3)),
    ParameterSpec::percent("Level4", curveInterpolatorLevel(4)),
    ParameterSpec::percent("Level5", curveInterpolatorLevel(5)),
    ParameterSpec::percent("Level6", curveInterpolatorLevel(6)),
    ParameterSpec::percent("Level7", curveInterpolatorLevel(7)),
    ParameterSpec::percent("Level8", curveInterpolatorLevel(8)),
    ParameterSpec::percent("Level9", curveInterpolatorLevel(9)),
    ParameterSpec::percent("Level10", curveInterpolatorLevel(10)),
    ParameterSpec::percent("Level11", curveInterpolatorLevel(11)),
    ParameterSpec::percent("Level12", curveInterpolatorLevel(12)),
    ParameterSpec::percent("Level13", curveInterpolatorLevel(13)),
    ParameterSpec::percent("Level14", curveInterpolatorLevel(14)),
    ParameterSpec::percent("Level15", curveInterpolatorLevel(15)),
    ParameterSpec::percent("Level16", curveInterpolatorLevel(16)),
};

} // namespace

void DvkCurveInterpolator::DvkCurveInterpolatorSettings::reset() {
    interpolationMode = 0;
    npts = 16;
    dt = false;
}

void DvkCurveInterpolator::DvkCurveInterpolatorSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& o = value.get<picojson::object>();
    o["interpolationMode"] = picojson::value(interpolationMode);
    o["npts"] = picojson::value(npts);
    o["dt"] = picojson::value(dt);
}

// Resetting first gives absent keys their defaults instead of the previous state's values. The
// point count is stored as read and limited only in evaluateCurve().
bool DvkCurveInterpolator::DvkCurveInterpolatorSettings::setState(const picojson::value& value) {
    reset();
    if (!value.is<picojson::object>())
        return false;
    Halvern::jsonGetInt64(value, "interpolationMode", interpolationMode);
    Halvern::jsonGetInt64(value, "npts", npts);
    Halvern::jsonGetBool(value, "dt", dt);
    return true;
}

static_assert(DvkModulator::kNumModulatorParameters + std::size(kCurveInterpolatorSpecs) ==
              DvkCurveInterpolator::kNumParameters);
const ParameterTable DvkCurveInterpolator::kParameterTable =
    ParameterTable::of(DvkModulator::kNumModulatorParameters, kCurveInterpolatorSpecs, &DvkModulator::kParameterTable);

DvkCurveInterpolator::DvkCurveInterpolator(InstrumentServices* instrument, const std::string& uid)
    : DvkModulator(instrument, uid), settings(std::make_unique<DvkCurveInterpolatorSettings>()) {
    setSettings(settings.get());
}

// The base outlives the settings member, so its pointer is cleared before the member is destroyed.
DvkCurveInterpolator::~DvkCurveInterpolator() { setSettings(nullptr); }

bool DvkCurveInterpolator::processVoices(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/,
                                         int32_t /*count*/) noexcept {
    // The buffers stay untouched; the value is made in Voice::computeOutput().
    return true;
}

std::unique_ptr<Halvern::IVoiceManager> DvkCurveInterpolator::createVoiceManager() {
    // A nonzero processing level gets a single voice; otherwise there is one for each of the
    // module's voices.
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 1, getProcessingLevel() != 0 ? 1 : getNumVoices());
}

float DvkCurveInterpolator::evaluateCurve(const float* L, float x) const noexcept {
    // The low 32 bits as signed numbers, then into the table's size.
    const auto n = std::clamp(static_cast<int32_t>(static_cast<uint32_t>(settings->npts & 0xFFFFFFFF)), 1, kMaxPoints);
    const auto mode = static_cast<int32_t>(static_cast<uint32_t>(settings->interpolationMode & 0xFFFFFFFF));
    // One point has no neighbour, so this must return before the mirrored ends below, which would
    // read L[-1].
    if (n == 1)
        return mode == 0 ? L[0] : std::clamp(L[0], 0.0f, 1.0f);
    // The finite test comes first because clamp lets NaN through, and converting NaN to an integer
    // is undefined. Infinity therefore gives 0, not 1.
    const float in = std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f;
    // Position in segments: i is the point on the left and f the fraction beyond it. With 16
    // points, 0.5 gives t = 7.5, i = 7 and f = 0.5.
    const float t = in * static_cast<float>(n - 1);
    const int32_t i = std::min(static_cast<int32_t>(t), n - 1);
    const float f = t - static_cast<float>(i);
    const float p0 = L[i];
    if (mode == 0) {
        // At the last point f is 0, and L[i + 1] could lie past the array.
        const float p1 = i == n - 1 ? p0 : L[i + 1];
        return p0 + f * (p1 - p0);
    }
    const bool repeat = mode == 1;
    // The spline needs one point before and two after p0, and those beyond the ends are made up.
    // For two levels 0 and 1 at 0.25, repeating gives about 0.203, a soft start, while mirroring
    // gives -1 and 2 as outer points and keeps the straight line's 0.25.
    const float pNext = i != n - 1 ? L[i + 1] : (repeat ? p0 : 2.0f * p0 - L[i - 1]);
    const float pPrev = i != 0 ? L[i - 1] : (repeat ? p0 : 2.0f * p0 - L[1]);
    const float p2 = i < n - 2 ? L[i + 2] : (repeat ? pNext : 2.0f * pNext - p0);
    const float r = p0 + 0.5f * f *
                             ((pNext - pPrev) +
                              f * ((2.0f * pPrev - 5.0f * p0 + 4.0f * pNext - p2) + f * (3.0f * (p0 - pNext) + p2 - pPrev)));
    // The spline can overshoot its levels: 0, 1, 1, 0 gives 1.125 midway between the two ones, cut
    // to 1 here.
    return std::clamp(r, 0.0f, 1.0f);
}

float DvkCurveInterpolator::evaluateModuleCurve(float x) const noexcept {
    float levels[kMaxPoints];
    for (int32_t j = 0; j < kMaxPoints; ++j)
        levels[j] = getParameter(kFirstLevel + j);
    return evaluateCurve(levels, x);
}

// Levels or an input the voice holds no value for count as 0, so evaluateCurve() is given a fully
// set array whatever the point count.
void DvkCurveInterpolator::Voice::computeOutput() noexcept {
    float levels[kMaxPoints];
    const int32_t held = getNumModulationValues();
    for (int32_t j = 0; j < kMaxPoints; ++j)
        levels[j] = kFirstLevel + j < held ? getModulationValue(kFirstLevel + j) : 0.0f;
    output = interpolator->evaluateCurve(levels, held > kInput ? getModulationValue(kInput) : 0.0f);
}

} // namespace Dvk::Mod

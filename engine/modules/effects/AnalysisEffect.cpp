/*
 * Gives the analysis effects their single modulation output, a shared time-constant formula and
 * the storage of their source setting.
 */
#include "engine/modules/effects/AnalysisEffect.h"

#include <cmath>

#include "framework/core/JsonHelpers.h"

namespace Dvk {

AnalysisEffect::AnalysisEffect(InstrumentServices* instrument, const std::string& uid, const std::string& outputName)
    : DvkEffect(instrument, uid) {
    addOutput(outputName, 0.0f);
}

void AnalysisEffect::publish(float value) noexcept {
    if (getNumQmodOutputs() > 0)
        writeQmodValue(0, value);
}

float AnalysisEffect::timeConstant(float ms, float rate) noexcept {
    // For example, 10 ms at 48000 gives n = 480, f = -1/480 and a result of about 0.99792. The
    // upper bound keeps the cast within the int64_t range.
    const float samples = rate * ms * 0.001f;
    // Truncated toward zero; a NaN, a negative or a sub-sample time counts as one sample.
    const int64_t n = samples >= 1.0f && samples < 9.0e18f ? static_cast<int64_t>(samples) : 1;
    const float f = -1.0f / static_cast<float>(n);
    return (((4.0f + f) * f + 12.0f) * (f * 0.041666668f) + 1.0f) * f + 1.0f;
}

void AnalysisSettings::writeSource(picojson::object& members) const {
    members["sourceSelection"] = picojson::value(static_cast<int64_t>(sourceSelection.load()));
}

void AnalysisSettings::readSource(const picojson::value& value) {
    int64_t source = 0;
    const picojson::value* member = Halvern::jsonMember(value, "sourceSelection");
    // A missing or non-numeric member leaves the current value, so a caller that wants the default
    // must reset before reading.
    if (member != nullptr && Halvern::jsonIsNumber(*member) && Halvern::jsonReadInt64(*member, source))
        sourceSelection = source;
}

} // namespace Dvk

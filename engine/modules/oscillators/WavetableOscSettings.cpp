#include "engine/modules/oscillators/WavetableOscSettings.h"

#include <algorithm>
#include <cmath>

#include "framework/core/JsonHelpers.h"

namespace Dvk::Osc {

namespace {

// An integer member taken into lo .. hi; false (and `out` unchanged) when absent or no number.
bool readClampedInt(const picojson::value& object, const char* key, int64_t lo, int64_t hi, int64_t& out) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    int64_t v = 0;
    if (member == nullptr || !Halvern::jsonIsNumber(*member) || !Halvern::jsonReadInt64(*member, v))
        return false;
    out = std::clamp(v, lo, hi);
    return true;
}

// A size index saved as any number: truncated toward zero and taken into lo .. hi.
bool readIndex(const picojson::value& object, const char* key, int64_t lo, int64_t hi, int64_t& out) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    double v = 0.0;
    if (member == nullptr || !Halvern::jsonReadDouble(*member, v) || !std::isfinite(v))
        return false;
    out = static_cast<int64_t>(std::trunc(std::clamp(v, double(lo), double(hi))));
    return true;
}

void wavetableOscSettingsReadTime(const picojson::value& object, const char* key, float& out) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    double v = 0.0;
    if (member == nullptr || !Halvern::jsonReadDouble(*member, v) || !std::isfinite(v))
        return;
    out = static_cast<float>(std::clamp(v, 0.0, double(WavetableOscSettings::kMaxDezipTimeMillis)));
}

} // namespace

void WavetableOscSettings::reset() {
    oversampleAmount = 0;
    tablesPerOctave = 5;
    interpolation = 0;
    removeRipples = true;
    fixedTableSize = true;
    levelsDezipTimeMillis = 20.0f;
    phaseDezipTimeMillis = 20.0f;
    numWavetablesIdx = 3;
    wavetableLengthIdx = 2;
    numWavetables = WavetableSetOptions::rowsForIndex(numWavetablesIdx);
    wavetableLength = WavetableSetOptions::lengthForIndex(wavetableLengthIdx);
}

void WavetableOscSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["oversampleAmount"] = picojson::value(oversampleAmount);
    members["tablesPerOctave"] = picojson::value(tablesPerOctave);
    members["numWavetablesIdx"] = picojson::value(numWavetablesIdx);
    members["wavetableLengthIdx"] = picojson::value(wavetableLengthIdx);
    members["interpolation"] = picojson::value(interpolation);
    members["removeRipples"] = picojson::value(removeRipples);
    members["fixedTableSize"] = picojson::value(fixedTableSize);
    members["levelsDezipTimeMillis"] = picojson::value(static_cast<double>(levelsDezipTimeMillis));
    members["phaseDezipTimeMillis"] = picojson::value(static_cast<double>(phaseDezipTimeMillis));
}

bool WavetableOscSettings::setState(const picojson::value& value) {
    reset();
    if (!value.is<picojson::object>())
        return false;
    readClampedInt(value, "oversampleAmount", 0, kMaxOversampleAmount, oversampleAmount);
    readClampedInt(value, "tablesPerOctave", 0, kMaxTablesPerOctave, tablesPerOctave);
    readClampedInt(value, "interpolation", 0, kMaxInterpolation, interpolation);
    Halvern::jsonGetBool(value, "removeRipples", removeRipples);
    Halvern::jsonGetBool(value, "fixedTableSize", fixedTableSize);
    wavetableOscSettingsReadTime(value, "levelsDezipTimeMillis", levelsDezipTimeMillis);
    wavetableOscSettingsReadTime(value, "phaseDezipTimeMillis", phaseDezipTimeMillis);
    readIndex(value, "numWavetablesIdx", 0, WavetableSetOptions::kMaxRowsIndex, numWavetablesIdx);
    readIndex(value, "wavetableLengthIdx", 0, WavetableSetOptions::kMaxLengthIndex, wavetableLengthIdx);
    numWavetables = WavetableSetOptions::rowsForIndex(numWavetablesIdx);
    wavetableLength = WavetableSetOptions::lengthForIndex(wavetableLengthIdx);
    return true;
}

WavetableSetOptions WavetableOscSettings::getSetOptions() const noexcept {
    WavetableSetOptions options;
    options.numWavetables = numWavetables;
    options.wavetableLength = wavetableLength;
    options.tablesPerOctaveIndex = tablesPerOctave;
    options.removeRipples = removeRipples;
    options.fixedTableSize = fixedTableSize;
    return options;
}

} // namespace Dvk::Osc

/*
 * Holds the wavetable oscillator's saved settings, moving them between JSON and typed fields.
 * Loading starts from a full set of defaults and overwrites only the members that can be read,
 * each brought into its range, so partial or damaged input still leaves usable values. The row
 * count and table length are never saved: they are looked up from their two indices, so that
 * lookup has to follow every change of an index. The options built at the end copy the fields as
 * they stand, and thus rely on it.
 */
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

// A size index saved as any number: converted to a 32-bit float, truncated toward zero and
// taken into lo .. hi.
bool readIndex(const picojson::value& object, const char* key, int64_t lo, int64_t hi, int64_t& out) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    double v = 0.0;
    if (member == nullptr || !Halvern::jsonReadDouble(*member, v))
        return false;
    // Narrowing comes before truncation and can round up: 1.99999999 becomes 2.0f and gives index
    // 2, while 2.9 gives 2.
    const float f = static_cast<float>(v); // beyond the float range: +-infinity, clamped below
    // NaN passes through std::clamp unchanged, and converting it to an integer is undefined.
    if (std::isnan(f))
        return false;
    // Clamping comes before the cast because a float outside the int64_t range has no defined
    // conversion; with lo = 0, -7.5 gives 0.
    out = static_cast<int64_t>(std::trunc(std::clamp(f, float(lo), float(hi))));
    return true;
}

// A smoothing time in ms, stored as a 32-bit float. A negative time would make the smoothers
// diverge, so it is read as 0; a value that is not a finite number keeps the default.
void wavetableOscSettingsReadTime(const picojson::value& object, const char* key, float& out) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    double v = 0.0;
    if (member == nullptr || !Halvern::jsonReadDouble(*member, v))
        return;
    // A double too large for a float, such as 1e39, becomes infinity here, so the check below
    // leaves the default in place.
    const float f = static_cast<float>(v);
    if (std::isfinite(f))
        out = std::max(f, 0.0f);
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

// Members of an existing object under other keys are kept; a value of another type is replaced by
// a new object.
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
    // Widening to double is exact, so loading narrows back to the same float.
    members["levelsDezipTimeMillis"] = picojson::value(static_cast<double>(levelsDezipTimeMillis));
    members["phaseDezipTimeMillis"] = picojson::value(static_cast<double>(phaseDezipTimeMillis));
}

bool WavetableOscSettings::setState(const picojson::value& value) {
    // Must come first: the readers leave a field untouched on failure, and their results are
    // ignored here. A non-object therefore returns false with the defaults loaded, not the
    // previous settings.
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
    // Repeated after the reads, since reset() derived both sizes from the default indices.
    numWavetables = WavetableSetOptions::rowsForIndex(numWavetablesIdx);
    wavetableLength = WavetableSetOptions::lengthForIndex(wavetableLengthIdx);
    return true;
}

// Rows and length go in as looked-up sizes, but tables per octave as an index. Oversampling,
// interpolation and smoothing times are left out, so changing them leaves the options equal.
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

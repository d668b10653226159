/*
 * Carries the convolver's options between their fields and a JSON object, and derives the block
 * sizes the voices work with. A read begins by restoring the defaults; each helper then writes its
 * field only when the key holds a usable value, so a partial or damaged state still ends complete.
 * Block sizes are stored without their 65536 limit, which is applied to copies at the point of
 * use.
 */
#include "engine/modules/effects/convolution/ConvolverSettings.h"

#include <algorithm>
#include <cmath>

#include "framework/core/JsonHelpers.h"

namespace Dvk::Conv {

namespace {

// Indexed by the Time enum, as maxTimes is: both loops pair entry t with maxTimes[t], so a changed
// order would swap the saved times.
constexpr const char* kTimeKeys[ConvolverSettings::kNumTimes] = {"holdMaxTime", "attackMaxTime", "decayMaxTime",
                                                                 "sustainMaxTime", "releaseMaxTime"};

// Leaves the field alone when the key is missing or holds another type; the number 1 does not
// count as true.
void readBool(const picojson::value& object, const char* key, bool& field) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    if (member != nullptr && member->is<bool>())
        field = member->get<bool>();
}

// Starts from the current value, so a missing key stores back what was there. Load and store are
// separate steps, which is enough while the main thread is the only writer.
void readAtomicBool(const picojson::value& object, const char* key, std::atomic<bool>& field) {
    bool value = field.load(std::memory_order_relaxed);
    readBool(object, key, value);
    field.store(value, std::memory_order_relaxed);
}

// A number, truncated toward zero and held within the 64-bit range.
void readInteger(const picojson::value& object, const char* key, int64_t& field) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    double number = 0.0;
    // Booleans are turned away before the conversion, so true cannot end up as 1.
    if (member == nullptr || member->is<bool>() || !Halvern::jsonReadDouble(*member, number) || !std::isfinite(number))
        return;
    // An integer is taken directly, because a double has 53 significant bits: 9007199254740993
    // would come back as 9007199254740992.
    if (member->is<int64_t>()) {
        field = member->get<int64_t>();
        return;
    }
    // Clamped before the cast, since converting an out-of-range double is undefined; 9.0e18 lies
    // just under the int64_t limit. So -2.7 gives -2 and 1e300 gives 9.0e18.
    field = static_cast<int64_t>(std::clamp(std::trunc(number), -9.0e18, 9.0e18));
}

// A finite number (the times and the trim are kept as doubles).
void readDouble(const picojson::value& object, const char* key, double& field) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    double value = 0.0;
    if (member != nullptr && !member->is<bool>() && Halvern::jsonReadDouble(*member, value) && std::isfinite(value))
        field = value;
}

} // namespace

// Changes its arguments in place, so pass copies to keep the saved settings: -5 becomes 0 and
// 100000 becomes 65536.
void ConvolverSettings::holdBlockSizes(int64_t& shortSize, int64_t& longSize) noexcept {
    shortSize = std::clamp<int64_t>(shortSize, 0, kMaxBlockSize);
    longSize = std::clamp<int64_t>(longSize, 0, kMaxBlockSize);
}

// Doubles while the next power still fits: 300 gives 256, 128 gives 128, and 0 gives 1. The size
// must be held first, as the doubling would overflow near the int64_t limit.
int64_t ConvolverSettings::latencyBlockFor(int64_t shortSize) noexcept {
    int64_t block = 1;
    while (block * 2 <= shortSize)
        block *= 2;
    return block;
}

// Members already in the object under other keys survive; a value that is not an object is
// replaced.
void ConvolverSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["forceMonoProcessing"] = picojson::value(forceMonoProcessing.load(std::memory_order_relaxed));
    members["useEnvelope"] = picojson::value(useEnvelope);
    members["autofitEnvelope"] = picojson::value(autofitEnvelope);
    members["displayDbWaveform"] = picojson::value(displayDbWaveform);
    members["useTwoStagesConvolver"] = picojson::value(useTwoStagesConvolver);
    members["useBackgroundThread"] = picojson::value(useBackgroundThread);
    members["useDirectConvolver"] = picojson::value(useDirectConvolver);
    members["shortFFtSize"] = picojson::value(shortFFtSize);
    members["longFFtSize"] = picojson::value(longFFtSize);
    members["pitchPreservingStretch"] = picojson::value(pitchPreservingStretch);
    members["alsoDelayDrySignal"] = picojson::value(alsoDelayDrySignal);
    members["maxStretch"] = picojson::value(maxStretch);
    members["linearStretch"] = picojson::value(linearStretch);
    members["preserveStereo"] = picojson::value(preserveStereo.load(std::memory_order_relaxed));
    members["normalizeMode"] = picojson::value(normalizeMode);
    members["rmsNormalization"] = picojson::value(rmsNormalization);
    for (int32_t t = 0; t < kNumTimes; ++t)
        members[kTimeKeys[t]] = picojson::value(maxTimes[t]);
    members["trimValueDB"] = picojson::value(trimValueDB);
    members["clearOnTransportStop"] = picojson::value(clearOnTransportStop);
    members["clearOnTransportStart"] = picojson::value(clearOnTransportStart);
}

// On false the defaults are in force, not the previous settings.
bool ConvolverSettings::setState(const picojson::value& value) {
    reset();
    if (!value.is<picojson::object>())
        return false;
    readAtomicBool(value, "forceMonoProcessing", forceMonoProcessing);
    readBool(value, "useEnvelope", useEnvelope);
    readBool(value, "autofitEnvelope", autofitEnvelope);
    readBool(value, "displayDbWaveform", displayDbWaveform);
    readBool(value, "useTwoStagesConvolver", useTwoStagesConvolver);
    readBool(value, "useBackgroundThread", useBackgroundThread);
    readBool(value, "useDirectConvolver", useDirectConvolver);
    readInteger(value, "shortFFtSize", shortFFtSize);
    readInteger(value, "longFFtSize", longFFtSize);
    readBool(value, "pitchPreservingStretch", pitchPreservingStretch);
    readBool(value, "alsoDelayDrySignal", alsoDelayDrySignal);
    readInteger(value, "maxStretch", maxStretch);
    readBool(value, "linearStretch", linearStretch);
    readAtomicBool(value, "preserveStereo", preserveStereo);
    readInteger(value, "normalizeMode", normalizeMode);
    // Read after "normalizeMode" so that it wins: a mode of 0 beside false ends as 1. A value that
    // is not boolean is ignored.
    if (const picojson::value* older = Halvern::jsonMember(value, "gainBeforeEnvelope"); older != nullptr && older->is<bool>())
        normalizeMode = older->get<bool>() ? 2 : 1;
    readBool(value, "rmsNormalization", rmsNormalization);
    for (int32_t t = 0; t < kNumTimes; ++t)
        readDouble(value, kTimeKeys[t], maxTimes[t]);
    readDouble(value, "trimValueDB", trimValueDB);
    readBool(value, "clearOnTransportStop", clearOnTransportStop);
    readBool(value, "clearOnTransportStart", clearOnTransportStart);
    return true;
}

// Must agree with the initialisers in the class. An option left out here would keep its value from
// the previously loaded state whenever the new one lacks its key.
void ConvolverSettings::reset() {
    forceMonoProcessing.store(false, std::memory_order_relaxed);
    useEnvelope = false;
    autofitEnvelope = true;
    displayDbWaveform = false;
    useTwoStagesConvolver = true;
    useBackgroundThread = true;
    useDirectConvolver = false;
    shortFFtSize = 128;
    longFFtSize = 8192;
    pitchPreservingStretch = false;
    alsoDelayDrySignal = false;
    maxStretch = 400;
    linearStretch = false;
    preserveStereo.store(false, std::memory_order_relaxed);
    normalizeMode = 1;
    rmsNormalization = true;
    for (double& time : maxTimes)
        time = 10.0;
    trimValueDB = 0.0;
    clearOnTransportStop = false;
    clearOnTransportStart = false;
}

} // namespace Dvk::Conv

/*
 * Converts the sampler options between atomics or plain members and a JSON object. Loading runs in
 * a fixed order: defaults first, then each key found in its expected type, then the change
 * callback, so the callback sees the finished set. Integers are clamped as they are read, while
 * the smoothing time is stored raw and floored only by its getter.
 */
#include "engine/modules/sampler/SamplerSettings.h"

#include <algorithm>

namespace Dvk::Sampler {

namespace {

// The pointer refers into `value`, so it is valid only while that object lives unchanged; null
// covers both a non-object and an absent key.
const picojson::value* member(const picojson::value& value, const char* key) {
    if (!value.is<picojson::object>())
        return nullptr;
    const auto& object = value.get<picojson::object>();
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

// A missing key or a number stored as a double leaves `out` untouched, so it keeps what `reset`
// put there. With limits 1 and 1024, 5000 is stored as 1024 and 0 as 1.
template <class T>
void samplerSettingsReadInteger(const picojson::value& value, const char* key, std::atomic<int64_t>& out, T low,
                                T high) {
    const picojson::value* v = member(value, key);
    if (v != nullptr && v->is<int64_t>())
        out.store(std::clamp<int64_t>(v->get<int64_t>(), low, high), std::memory_order_relaxed);
}

void samplerSettingsReadFloat(const picojson::value& value, const char* key, std::atomic<float>& out) {
    const picojson::value* v = member(value, key);
    if (v != nullptr && v->is<double>())  // integers count too (a whole number may be written without a fraction)
        out.store(static_cast<float>(v->get<double>()), std::memory_order_relaxed);
}

bool samplerSettingsReadBool(const picojson::value& value, const char* key, bool fallback) {
    const picojson::value* v = member(value, key);
    return v != nullptr && v->is<bool>() ? v->get<bool>() : fallback;
}

} // namespace

// Does not call `onChange`. A changed default must also be changed in the header's initialisers
// and, for the three booleans, in the fallbacks `setState` passes.
void SamplerSettings::reset() {
    maxSamplerVoices.store(16);
    maxSimultaneousRegionsPerVoice.store(1);
    midiZoneSelection = true;
    streaming.store(false);
    sampleStartRangeMs.store(50.0f);
    sampleParameterSelection.store(false);
    sampleParameterFolder.clear();
    midiOctaveShiftRange.store(3);
    levelDezipperTime.store(50.0f);
}

void SamplerSettings::getState(picojson::value& value) {
    // An existing object is kept, so keys other than the nine below survive the save.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    auto& o = value.get<picojson::object>();
    o["maxSamplerVoices"] = picojson::value(maxSamplerVoices.load());
    o["maxSimultaneousRegionsPerVoice"] = picojson::value(maxSimultaneousRegionsPerVoice.load());
    o["midiZoneSelection"] = picojson::value(midiZoneSelection);
    o["streaming"] = picojson::value(streaming.load());
    o["sampleStartRangeMs"] = picojson::value(static_cast<double>(sampleStartRangeMs.load()));
    o["sampleParameterSelection"] = picojson::value(sampleParameterSelection.load());
    o["sampleParameterFolder"] = picojson::value(sampleParameterFolder);
    o["midiOctaveShiftRange"] = picojson::value(midiOctaveShiftRange.load());
    o["levelDezipperTime"] = picojson::value(static_cast<double>(levelDezipperTime.load()));
}

bool SamplerSettings::setState(const picojson::value& value) {
    reset();
    samplerSettingsReadInteger<int64_t>(value, "maxSamplerVoices", maxSamplerVoices, 1, kMaxVoices);
    samplerSettingsReadInteger<int64_t>(value, "maxSimultaneousRegionsPerVoice", maxSimultaneousRegionsPerVoice, 1,
                                        kMaxVoices);
    midiZoneSelection = samplerSettingsReadBool(value, "midiZoneSelection", true);
    streaming.store(samplerSettingsReadBool(value, "streaming", false));
    samplerSettingsReadFloat(value, "sampleStartRangeMs", sampleStartRangeMs);
    sampleParameterSelection.store(samplerSettingsReadBool(value, "sampleParameterSelection", false));
    if (const picojson::value* v = member(value, "sampleParameterFolder"); v != nullptr && v->is<std::string>())
        sampleParameterFolder = v->get<std::string>();
    // Half the int32 range at either end, so the value still fits an int32 when negated or
    // doubled.
    samplerSettingsReadInteger<int64_t>(value, "midiOctaveShiftRange", midiOctaveShiftRange, INT32_MIN / 2,
                                        INT32_MAX / 2);
    samplerSettingsReadFloat(value, "levelDezipperTime", levelDezipperTime);
    if (onChange)
        onChange();
    return true;
}

// A stored -5 gives 0 here, yet `getState` still writes -5. The comparison is false for NaN, which
// therefore also gives 0.
float SamplerSettings::getLevelDezipperTime() const noexcept {
    const float t = levelDezipperTime.load(std::memory_order_relaxed);
    return t > 0.0f ? t : 0.0f;
}

} // namespace Dvk::Sampler

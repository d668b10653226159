/*
 * Holds the behaviour of the option set: going back to defaults, writing the options into a JSON
 * object and reading them from one. Reading begins with a reset, so the result depends on the
 * given JSON alone and not on earlier values. Options shared with other threads go through
 * atomics, the rest are plain members of the main thread.
 */
#include "engine/modules/oscillators/MemorySamplePlayerSettings.h"

#include <cmath>

#include "framework/core/JsonHelpers.h"

namespace Dvk::Osc {

namespace {
// Relaxed order is enough because each option is read on its own; a reader may see one option's
// new value before another's.
constexpr auto kRelaxed = std::memory_order_relaxed;
}

void MemorySamplePlayerSettings::reset() {
    octaveSamples = false;
    noteOffFadeMs.store(0, kRelaxed);
    pitchDetection = 0;
    sampleParameterSelection.store(false, kRelaxed);
    hasCustomBaseKey.store(true, kRelaxed);
    replaceCustomBaseKeyWhenLoadingSamples = true;
    applyLoopPointsFromSample.store(false, kRelaxed);
    dragToImportSamples = true;
    levelSmoothingTimeMs.store(0.0f, kRelaxed);
}

void MemorySamplePlayerSettings::getState(picojson::value& value) {
    // An object passed in keeps its other keys; anything else is replaced by an empty object,
    // since get<object>() needs one.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["octaveSamples"] = picojson::value(octaveSamples);
    members["noteOffFadeMs"] = picojson::value(noteOffFadeMs.load(kRelaxed));
    members["pitchDetection"] = picojson::value(pitchDetection);
    members["sampleParameterSelection"] = picojson::value(sampleParameterSelection.load(kRelaxed));
    members["hasCustomBaseKey"] = picojson::value(hasCustomBaseKey.load(kRelaxed));
    members["replaceCustomBaseKeyWhenLoadingSamples"] = picojson::value(replaceCustomBaseKeyWhenLoadingSamples);
    members["applyLoopPointsFromSample"] = picojson::value(applyLoopPointsFromSample.load(kRelaxed));
    members["dragToImportSamples"] = picojson::value(dragToImportSamples);
    members["levelSmoothingTimeMs"] = picojson::value(static_cast<double>(levelSmoothingTimeMs.load(kRelaxed)));
}

bool MemorySamplePlayerSettings::setState(const picojson::value& value) {
    reset();
    if (!value.is<picojson::object>())
        return false;
    // Atomics cannot be filled through a reference, so their values pass through these locals
    // first.
    int64_t number = 0;
    bool flag = false;
    Halvern::jsonGetBool(value, "octaveSamples", octaveSamples);
    // A negative fade time would make the fade step negative (a fade-in that never ends).
    if (Halvern::jsonGetInteger(value, "noteOffFadeMs", number) && number >= 0)
        noteOffFadeMs.store(number, kRelaxed);
    Halvern::jsonGetInteger(value, "pitchDetection", pitchDetection);
    if (Halvern::jsonGetBool(value, "sampleParameterSelection", flag))
        sampleParameterSelection.store(flag, kRelaxed);
    if (Halvern::jsonGetBool(value, "hasCustomBaseKey", flag))
        hasCustomBaseKey.store(flag, kRelaxed);
    Halvern::jsonGetBool(value, "replaceCustomBaseKeyWhenLoadingSamples", replaceCustomBaseKeyWhenLoadingSamples);
    if (Halvern::jsonGetBool(value, "applyLoopPointsFromSample", flag))
        applyLoopPointsFromSample.store(flag, kRelaxed);
    Halvern::jsonGetBool(value, "dragToImportSamples", dragToImportSamples);
    // Finiteness is tested after narrowing: 1e300 is finite as a double but infinite as a float,
    // so it is refused.
    if (const picojson::value* time = Halvern::jsonMember(value, "levelSmoothingTimeMs")) {
        double ms = 0.0;
        // A negative or non-finite time would make the smoothing coefficient grow or NaN.
        if (Halvern::jsonReadDouble(*time, ms) && std::isfinite(static_cast<float>(ms)) && ms >= 0.0)
            levelSmoothingTimeMs.store(static_cast<float>(ms), kRelaxed);
    }
    // True means an object was read, even if a value in it was refused: a noteOffFadeMs of -5
    // leaves the default 0.
    return true;
}

} // namespace Dvk::Osc

/*
 * Stateless arithmetic and settings readers for the envelope modulators. A parameter value becomes
 * milliseconds on a cubic curve, those milliseconds become a whole number of ticks, and a typed
 * time goes back through the inverse curve. The remaining helpers turn a trigger or legato mode
 * and the key state into a decision.
 */
#include "engine/modules/modulators/EnvelopeCommon.h"

#include <algorithm>
#include <cmath>

#include "engine/model/DvkPlugin.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/JsonHelpers.h"

namespace Dvk::Mod {

// The cube gives short times most of the travel: with a range of 0 to 5000 ms, 0.5 gives 625 ms
// and 0.1 gives 5 ms.
float envelopeTimeMs(float value, float minMs, float maxMs) noexcept {
    return minMs + (maxMs - minMs) * value * value * value;
}

int64_t envelopeTicks(double ticksPerSecond, double ms, int64_t limit) noexcept {
    const double ticks = ticksPerSecond * ms * 0.001;
    // The negated test also catches NaN, for which every ordered comparison is false.
    if (!(ticks > 0.0))
        return 0;
    // The limit is tested before the cast, because converting a double too large for int64_t is
    // undefined.
    if (ticks >= static_cast<double>(limit))
        return limit;
    return static_cast<int64_t>(ticks);
}

float envelopeTimeToValue(float ms, float minMs, float maxMs) noexcept {
    const float span = maxMs - minMs;
    if (!(span != 0.0f) || !std::isfinite(span))
        return 0.0f;
    const float x = (ms - minMs) / span;
    if (!(x >= 0.0f))
        return 0.0f;
    // Undoes the cube: 625 ms in a range of 0 to 5000 is x = 0.125, which gives 0.5.
    return std::cbrt(x);
}

std::string envelopeTimeText(float value, float minMs, float maxMs, bool forceZero) {
    if (value == 0.0f && forceZero)
        return Halvern::formatTime(0.0f);
    return Halvern::formatTime(envelopeTimeMs(value, minMs, maxMs) * 0.001f);
}

int32_t legatoMode(float value) noexcept {
    if (!(value > 0.0f))
        return 0;
    // Rounds to the nearest of three steps: below 0.25 is 0, from 0.25 is 1, from 0.75 is 2.
    return std::min(2, static_cast<int32_t>(value * 2.0f + 0.5f));
}

bool legatoRestarts(int32_t mode, bool restored) noexcept {
    return mode == 2 || (mode == 1 && !restored);
}

bool contextualTriggers(int64_t mode, int32_t heldKeys) noexcept {
    switch (mode) {
    case 1: return heldKeys == 1;
    case 2: return heldKeys >= 2;
    case 3: return true;
    default: return false;
    }
}

int32_t heldKeysOf(const DvkPlugin& module) noexcept {
    if (LayerServices* layer = module.getLayer())
        return layer->getHeldNotes();
    if (InstrumentServices* instrument = module.getInstrument())
        return instrument->getHeldKeys();
    return 0;
}

void readEnvelopeTime(const picojson::value& object, const char* key, float& out) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    double v = 0.0;
    // Finiteness is tested on the narrowed float, so a number too large for a float leaves the
    // default in place.
    if (member != nullptr && Halvern::jsonReadDouble(*member, v) && std::isfinite(static_cast<float>(v)))
        out = static_cast<float>(v);
}

void readEnvelopeInteger(const picojson::value& object, const char* key, int64_t& out) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    int64_t v = 0;
    if (member != nullptr && Halvern::jsonReadInt64(*member, v))
        out = v;
}

} // namespace Dvk::Mod

/*
 * Keeps the extended LFO's settings: their defaults, the choice of a shape from a 0 .. 1 value,
 * and their JSON form. A load first resets everything, then replaces each default whose member can
 * be read, so nothing from the previous state survives it. The shape list is a count with atomic
 * entries, which lets a reader select a shape while parseShapes rewrites the list. A text copy of
 * the accepted list is kept beside it for getState.
 */
#include "engine/modules/modulators/LfoExtSettings.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/core/JsonHelpers.h"
#include "engine/project/JsonText.h"

namespace Dvk::Mod {

namespace {
constexpr std::array<float, DvkLfoSettingsX::kNumShapes> kDefaultStartPhases = {-1.0f, -1.0f, 0.0f, -0.5f,
                                                                                -1.0f, -1.0f, -1.0f};

void lfoExtSettingsReadFloat(const picojson::value& object, const char* key, float& out) {
    double v = 0.0;
    // Finiteness is tested after narrowing, so a double too large for a float, such as 1e300, is
    // refused too and `out` keeps its value.
    if (const picojson::value* member = Halvern::jsonMember(object, key);
        member != nullptr && Halvern::jsonReadDouble(*member, v) && std::isfinite(static_cast<float>(v)))
        out = static_cast<float>(v);
}
} // namespace

DvkLfoSettingsX::DvkLfoSettingsX() { reset(); }

void DvkLfoSettingsX::reset() {
    minFreq = 0.1f;
    maxFreq = 20.0f;
    startPhases = kDefaultStartPhases;
    randomCycles = 16;
    maxFadeinTime = 10.0f;
    restartFadeinOnRetrigger = true;
    retriggerWhenDisablingOneShot = 0;
    parseShapes(kDefaultShapes);
}

int32_t DvkLfoSettingsX::getShapeAt(int32_t position) const noexcept {
    // The count is read once, so the empty check and the clamp agree even if parseShapes stores
    // another in between.
    const int32_t n = getNumShapes();
    if (n <= 0)
        return 0;
    return shapes[static_cast<size_t>(std::clamp(position, 0, n - 1))].load(std::memory_order_relaxed);
}

int32_t DvkLfoSettingsX::selectShape(float value) const noexcept {
    const int32_t n = getNumShapes();
    // A value that is not finite selects the first position; clamping alone would let NaN through
    // to the integer cast.
    const float v = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    // Rounds to the nearest position: with three shapes, 0.5 gives 2 x 0.5 + 0.5 = 1.5, position
    // 1. getShapeAt clamps again, as the list may have shrunk since n was read.
    return getShapeAt(static_cast<int32_t>(static_cast<float>(n - 1) * v + 0.5f));
}

// Takes a JSON array as text. Elements that are not integers or lie outside 0 .. 6 are dropped,
// duplicates stay, and entries past kMaxShapes are ignored: "[3, 9, 3]" gives 3, 3.
void DvkLfoSettingsX::parseShapes(const std::string& text) {
    std::vector<int64_t> list;
    picojson::value parsed;
    std::string error;
    if (Halvern::parseJson(text, parsed, error) && parsed.is<picojson::array>()) {
        for (const picojson::value& element : parsed.get<picojson::array>()) {
            if (Halvern::jsonKind(element) != Halvern::JsonKind::Integer)
                continue;
            const int64_t shape = element.get<int64_t>();
            if (shape >= 0 && shape < kNumShapes && list.size() < static_cast<size_t>(kMaxShapes))
                list.push_back(shape);
        }
    }
    // Unreadable text and a list with no usable element both end here, so the list is not left
    // empty.
    if (list.empty())
        list = {0, 1, 2, 3, 4, 5, 6};
    // Shrink the count first so a reader never indexes an entry being rewritten past it.
    const int32_t count = static_cast<int32_t>(list.size());
    numShapes.store(std::min(count, getNumShapes()), std::memory_order_release);
    // A reader may meet a mix of old and new entries during this loop, but each is a valid shape
    // number. When the list grows from 3 to 5, the count stays 3 until both new entries are
    // stored.
    for (size_t i = 0; i < list.size(); ++i)
        shapes[i].store(static_cast<int8_t>(list[i]), std::memory_order_relaxed);
    numShapes.store(count, std::memory_order_release);

    // The text is rebuilt from the accepted shapes, so dropped elements do not return with the
    // next saved state.
    picojson::array out;
    for (int64_t shape : list)
        out.emplace_back(shape);
    shapesText.clear();
    Dvk::writeJsonValue(picojson::value(out), shapesText);
}

void DvkLfoSettingsX::getState(picojson::value& value) {
    // An existing object is kept and added to, so members already written under other keys remain.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& o = value.get<picojson::object>();
    o["minFreq"] = picojson::value(static_cast<double>(minFreq));
    o["maxFreq"] = picojson::value(static_cast<double>(maxFreq));
    picojson::array phases;
    for (float p : startPhases)
        phases.emplace_back(static_cast<double>(p));
    o["startPhases"] = picojson::value(phases);
    // Stored as a string that holds a JSON array, not as an array; setState reads it back as a
    // string.
    o["shapes"] = picojson::value(shapesText);
    o["randomCycles"] = picojson::value(randomCycles);
    o["maxFadeinTime"] = picojson::value(static_cast<double>(maxFadeinTime));
    o["restartFadeinOnRetrigger"] = picojson::value(restartFadeinOnRetrigger);
    o["retriggerWhenDisablingOneShot"] = picojson::value(retriggerWhenDisablingOneShot);
}

bool DvkLfoSettingsX::setState(const picojson::value& value) {
    reset();
    // A value that is not an object is answered with false, but the defaults are already in force
    // by then.
    if (!value.is<picojson::object>())
        return false;
    lfoExtSettingsReadFloat(value, "minFreq", minFreq);
    lfoExtSettingsReadFloat(value, "maxFreq", maxFreq);
    if (const picojson::value* phases = Halvern::jsonMember(value, "startPhases");
        phases != nullptr && phases->is<picojson::array>()) {
        const picojson::array& a = phases->get<picojson::array>();
        // Slot 7 - N + i takes element i; of a longer array the last seven elements count.
        const size_t n = a.size();
        const size_t first = n > static_cast<size_t>(kNumShapes) ? n - kNumShapes : 0;
        // Three elements fill slots 4 to 6 (7 - 3 + i); of nine, first is 2 and element 2 lands in
        // slot 0. An unreadable element leaves its slot at the default.
        for (size_t i = first; i < n; ++i) {
            double v = 0.0;
            if (Halvern::jsonReadDouble(a[i], v) && std::isfinite(static_cast<float>(v)))
                startPhases[static_cast<size_t>(kNumShapes) - (n - i)] = static_cast<float>(v);
        }
    }
    std::string text;
    // Without this key the list set by reset stays; a text that yields no shape gives all seven.
    if (Halvern::jsonGetString(value, "shapes", text))
        parseShapes(text);
    int64_t integer = 0;
    if (const picojson::value* m = Halvern::jsonMember(value, "randomCycles"); m != nullptr && Halvern::jsonReadInt64(*m, integer))
        randomCycles = integer;
    lfoExtSettingsReadFloat(value, "maxFadeinTime", maxFadeinTime);
    Halvern::jsonGetBool(value, "restartFadeinOnRetrigger", restartFadeinOnRetrigger);
    if (const picojson::value* m = Halvern::jsonMember(value, "retriggerWhenDisablingOneShot");
        m != nullptr && Halvern::jsonReadInt64(*m, integer))
        retriggerWhenDisablingOneShot = integer;
    return true;
}

} // namespace Dvk::Mod

/*
 * Holds the macro control's options and converts them to and from JSON. Loading starts from the
 * defaults, overwrites what the state supplies and finally rebuilds the display lists from their
 * texts. Two pairs of fields must stay in step: a display text with its parsed list, and a script
 * with its flag. parseDisplayValues and setScript maintain them, so code that changes a display
 * text has to call the parser afterwards.
 */
#include "engine/modules/modulators/MacroControlSettings.h"

#include <cmath>

#include "framework/core/JsonHelpers.h"

namespace Dvk::Mod {

namespace {
// Controls count from 0 in code and from 1 in keys: stem "dt" with k = 2 gives "dt3".
std::string macroControlSettingsKey(const char* stem, int32_t k) { return stem + std::to_string(k + 1); }
} // namespace

void DvkMacroControlSettings::reset() {
    for (int32_t k = 0; k < kControls; ++k) {
        const auto i = static_cast<size_t>(k);
        controlType[i] = 0;
        displayText[i].clear();
        setScript(k, std::string());
        smoothingMs[i] = 0.0f;
        displayFromTarget[i] = false;
        displayTargetUid[i].clear();
        displayTargetParameter[i] = -1;
        // The text was cleared above, so this empties the parsed list as well.
        parseDisplayValues(k);
    }
    linkedMode = false;
    disconnectKnob2InLinkedMode = true;
}

void DvkMacroControlSettings::parseDisplayValues(int32_t k) {
    const auto i = static_cast<size_t>(k);
    std::vector<picojson::value>& list = displayValues[i];
    list.clear();
    if (displayText[i].empty())
        return;
    picojson::value parsed;
    std::string error;
    // Text that fails to parse, or holds something other than an array, leaves the list empty, as
    // if no display values were given.
    if (Halvern::parseJson(displayText[i], parsed, error) && parsed.is<picojson::array>())
        list = parsed.get<picojson::array>();
}

void DvkMacroControlSettings::setScript(int32_t k, const std::string& text) {
    const auto i = static_cast<size_t>(k);
    script[i] = text;
    // The audio thread sees only this flag, so a script assigned without going through here would
    // not be requested, or a removed one still would.
    hasScript[i] = !text.empty();
}

int32_t DvkMacroControlSettings::getControlSteps(int32_t k) const {
    const size_t n = displayValues[static_cast<size_t>(k)].size();
    // Five values make four steps, from index 0 to 4; a single value makes 0 steps.
    return n == 0 ? 100 : static_cast<int32_t>(n - 1);
}

bool DvkMacroControlSettings::isSwitch(int32_t k) const noexcept {
    const int64_t type = controlType[static_cast<size_t>(k)];
    return type == 1 || type == 2;
}

bool DvkMacroControlSettings::isBipolar(int32_t k) const noexcept {
    const int64_t type = controlType[static_cast<size_t>(k)];
    return type == 3 || type == 5;
}

void DvkMacroControlSettings::getState(picojson::value& value) {
    // An existing object is kept, so members already in it under other keys survive; anything else
    // is replaced.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& o = value.get<picojson::object>();
    for (int32_t k = 0; k < kControls; ++k) {
        const auto i = static_cast<size_t>(k);
        o[macroControlSettingsKey("k", k)] = picojson::value(static_cast<int64_t>(controlType[i]));
        o[macroControlSettingsKey("d", k)] = picojson::value(displayText[i]);
        o[macroControlSettingsKey("s", k)] = picojson::value(script[i]);
        o[macroControlSettingsKey("t", k)] = picojson::value(static_cast<double>(smoothingMs[i].load()));
        o[macroControlSettingsKey("dt", k)] = picojson::value(displayFromTarget[i]);
        o[macroControlSettingsKey("dtu", k)] = picojson::value(displayTargetUid[i]);
        o[macroControlSettingsKey("dtp", k)] = picojson::value(displayTargetParameter[i]);
    }
    o["linkedMode"] = picojson::value(linkedMode.load());
    o["disconnectKnob2InLinkedMode"] = picojson::value(disconnectKnob2InLinkedMode.load());
}

bool DvkMacroControlSettings::setState(const picojson::value& value) {
    // Defaults come first so that absent keys do not keep values from the previous state. A value
    // that is not an object therefore returns false with the defaults already in place.
    reset();
    if (!value.is<picojson::object>())
        return false;
    for (int32_t k = 0; k < kControls; ++k) {
        const auto i = static_cast<size_t>(k);
        int64_t integer = 0;
        if (const picojson::value* m = Halvern::jsonMember(value, macroControlSettingsKey("k", k));
            m != nullptr && Halvern::jsonReadInt64(*m, integer))
            controlType[i] = integer;
        Halvern::jsonGetString(value, macroControlSettingsKey("d", k), displayText[i]);
        std::string text;
        if (Halvern::jsonGetString(value, macroControlSettingsKey("s", k), text))
            setScript(k, text);
        double ms = 0.0;
        // Finiteness is tested after narrowing to float, because 1e300 is a finite double but not
        // a finite float; such a time keeps the default 0.
        if (const picojson::value* m = Halvern::jsonMember(value, macroControlSettingsKey("t", k));
            m != nullptr && Halvern::jsonReadDouble(*m, ms) && std::isfinite(static_cast<float>(ms)))
            smoothingMs[i] = ms > 0.0 ? static_cast<float>(ms) : 0.0f;
        Halvern::jsonGetBool(value, macroControlSettingsKey("dt", k), displayFromTarget[i]);
        Halvern::jsonGetString(value, macroControlSettingsKey("dtu", k), displayTargetUid[i]);
        if (const picojson::value* m = Halvern::jsonMember(value, macroControlSettingsKey("dtp", k));
            m != nullptr && Halvern::jsonReadInt64(*m, integer))
            displayTargetParameter[i] = integer;
    }
    // The two flags are atomics, so they are read through a plain bool and stored only when the
    // key was usable.
    bool flag = false;
    if (Halvern::jsonGetBool(value, "linkedMode", flag))
        linkedMode = flag;
    if (Halvern::jsonGetBool(value, "disconnectKnob2InLinkedMode", flag))
        disconnectKnob2InLinkedMode = flag;
    // Must follow the reading of the texts: reset() parsed them while they were empty.
    for (int32_t k = 0; k < kControls; ++k)
        parseDisplayValues(k);
    return true;
}

} // namespace Dvk::Mod

/*
 * Answers typed questions about the product from one JSON object. The typed getters go through
 * getValue, which yields a shared null for a missing key, so a missing key and one of an
 * unsuitable kind both end in the caller's default. Nothing is cached: a change through setJson or
 * mergeFrom shows in the next getter call. The constructors, reset and setJson keep the held value
 * an object, which mergeFrom relies on when it opens it without a test.
 */
#include "framework/core/PluginDescription.h"

#include "framework/core/FrameworkHelpers.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/Platform.h"

namespace Halvern {

std::string PluginDescription::getDataFolder() const {
    std::string folder = applicationSupportFolder();
    joinPath(folder, getVendorName());
    joinPath(folder, getName());
    return folder;
}

JsonPluginDescription::JsonPluginDescription() : json(picojson::object()) {}

JsonPluginDescription::JsonPluginDescription(const std::string& text) : json(picojson::object()) {
    // The result is not examined: if the text sets nothing, the empty object from the initialiser
    // stays and the getters give their defaults.
    Serializable::setState(text);
}

void JsonPluginDescription::reset() {
    json = picojson::value(picojson::object());
}

const picojson::value& JsonPluginDescription::getValue(const std::string& key) const {
    // The function returns a reference, so the null value has to outlive the call; one static
    // serves every description.
    static const picojson::value none;
    const picojson::value* member = jsonMember(json, key);
    return member ? *member : none;
}

bool JsonPluginDescription::getBool(const std::string& key, bool defaultValue) const {
    const picojson::value& v = getValue(key);
    return v.is<bool>() ? v.get<bool>() : defaultValue;
}

std::string JsonPluginDescription::getString(const std::string& key, const std::string& defaultValue) const {
    const picojson::value& v = getValue(key);
    return v.is<std::string>() ? v.get<std::string>() : defaultValue;
}

int64_t JsonPluginDescription::getInteger(const std::string& key, int64_t defaultValue) const {
    int64_t out = 0;
    return jsonReadInt64(getValue(key), out) ? out : defaultValue;
}

float JsonPluginDescription::getFloat(const std::string& key, float defaultValue) const {
    double out = 0;
    return jsonReadDouble(getValue(key), out) ? static_cast<float>(out) : defaultValue;
}

// Out-of-range integers wrap instead of falling back to the default: 4294967297 gives 1.
int32_t JsonPluginDescription::getInt32(const std::string& key, int32_t defaultValue) const {
    int64_t out = 0;
    if (!jsonReadInt64(getValue(key), out))
        return defaultValue;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(out))); // the low half
}

// A first key that is present but holds no integer is passed over just like a missing one. With
// "pitchBendRangeUp" a string and "pitchBendRange" 2, the upward range is 2. A null key name is
// skipped, which lets callers go without a fallback.
int32_t JsonPluginDescription::getStrictInt32(const char* key, const char* fallbackKey, int32_t defaultValue) const {
    for (const char* k : {key, fallbackKey}) {
        if (!k)
            continue;
        const picojson::value& v = getValue(k);
        if (jsonKind(v) == JsonKind::Integer)
            return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v.get<int64_t>())));
    }
    return defaultValue;
}

int32_t JsonPluginDescription::getModulatorsRate() const {
    int64_t out = 0;
    // "modulatorsRate" wins when both keys are readable; "controlRate" is consulted only if the
    // first read fails.
    if (jsonReadInt64(getValue("modulatorsRate"), out) || jsonReadInt64(getValue("controlRate"), out))
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(out)));
    return 128;
}

std::vector<std::string> JsonPluginDescription::getCanDo() const {
    const picojson::value& v = getValue("canDo");
    // Only a value that is not an array brings in this default list; an empty array gives an empty
    // list, so a product can declare no capabilities.
    if (!v.is<picojson::array>())
        return {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents", "sendVstMidiEvent",
                "receiveVstTimeInfo", "conformsToWindowRules"};
    std::vector<std::string> list;
    for (const picojson::value& item : v.get<picojson::array>())
        if (item.is<std::string>())
            list.push_back(item.get<std::string>());
    return list;
}

std::vector<VuMeterDescription> JsonPluginDescription::getVuMeters() const {
    std::vector<VuMeterDescription> list;
    const picojson::value& v = getValue("vuMeters");
    if (!v.is<picojson::array>())
        return list;
    for (const picojson::value& item : v.get<picojson::array>()) {
        // This check must come first, since both members are dereferenced below without a null
        // test.
        if (!jsonHasString(item, "name") || !jsonHasString(item, "target"))
            continue;
        VuMeterDescription meter;
        meter.name = jsonMember(item, "name")->get<std::string>();
        meter.target = jsonMember(item, "target")->get<std::string>();
        if (const picojson::value* channel = jsonMember(item, "channel"))
            meter.channel = static_cast<int32_t>(jsonToInt64(*channel, 0));
        list.push_back(std::move(meter));
    }
    return list;
}

std::string JsonPluginDescription::getOutputName(int32_t index) const {
    // Names count from 1, so index 0 is "Out1". Widening before the addition avoids int32 overflow
    // at the largest index.
    return "Out" + std::to_string(static_cast<int64_t>(index) + 1);
}

std::string JsonPluginDescription::getInputName(int32_t index) const {
    return "In" + std::to_string(static_cast<int64_t>(index) + 1);
}

void JsonPluginDescription::getJson(picojson::value& value) const {
    value = json;
}

bool JsonPluginDescription::setJson(const picojson::value& value) {
    if (!value.is<picojson::object>())
        return false;
    json = value;
    return true;
}

void JsonPluginDescription::mergeFrom(const JsonPluginDescription& other) {
    auto& mine = json.get<picojson::object>();
    // The merge is one level deep: a nested object or array from `other` replaces the whole value
    // here, so a "vuMeters" list is swapped, not extended.
    for (const auto& [key, value] : other.json.get<picojson::object>())
        mine[key] = value;
}

} // namespace Halvern

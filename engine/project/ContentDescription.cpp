/*
 * Reads a pack's identity or its playability from JSON, and writes the identity back. One setState
 * serves both kinds of input: a value with a "panelVersions" object updates at most isPlayable and
 * returns early, so an identity read before it survives. Any other value overwrites all the
 * identity fields, with a default for each absent member.
 */
#include "engine/project/ContentDescription.h"

#include "framework/core/JsonHelpers.h"

namespace Dvk {

namespace {

std::string stringMember(const picojson::value& object, const char* key, const std::string& fallback) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    return member != nullptr && member->is<std::string>() ? member->get<std::string>() : fallback;
}

} // namespace

bool ContentDescription::setState(const picojson::value& value) {
    const picojson::value* panelVersions = Halvern::jsonMember(value, "panelVersions");
    if (panelVersions != nullptr && panelVersions->is<picojson::object>()) {
        if (availability != nullptr)
            isPlayable = availability->areModulesAvailable(panelVersions->get<picojson::object>());
        return true;
    }

    name = stringMember(value, "name", "Factory");
    vendor = stringMember(value, "vendor", "");
    vstid = stringMember(value, "vstid", "");
    // Must follow the vstid line, whose result is the fallback: {"vstid": "ab"} alone gives id
    // "ab". An "expansionID" that is an empty string still counts as present.
    id = stringMember(value, "expansionID", vstid);

    // Only an integer literal counts; its low 32 bits are kept (-1 reads as 4294967295).
    const picojson::value* key = Halvern::jsonMember(value, "masterKey");
    masterKey = key != nullptr && key->is<int64_t>()
                    ? static_cast<uint32_t>(static_cast<uint64_t>(key->get<int64_t>()))
                    : 0u;

    const picojson::value* hidden = Halvern::jsonMember(value, "hidden");
    isHidden = hidden != nullptr && hidden->is<bool>() && hidden->get<bool>();
    return true;
}

void ContentDescription::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& object = value.get<picojson::object>();
    object["name"] = picojson::value(name);
    object["vendor"] = picojson::value(vendor);
    object["vstid"] = picojson::value(vstid);
    object["expansionID"] = picojson::value(id);
    object["hidden"] = picojson::value(isHidden);
    // Widened to 64 bits so that keys above 2147483647 stay positive in the JSON; setState then
    // gets the same 32 bits back.
    object["masterKey"] = picojson::value(static_cast<int64_t>(masterKey));
}

} // namespace Dvk

/*
 * Answers questions about parameters straight from the held JSON entries, with no decoded copy in
 * between: the getters for a single parameter find its entry through getEntry and read the member
 * they need. setState swaps in a new list and setCanBeAutomated edits one entry in place, so later
 * calls see the change at once. readParameterProperties works apart from the held list and decodes
 * one entry into a plain struct. No lock is taken here, so a change must not overlap with reads,
 * and a pointer from getEntry must not be kept across setState.
 */
#include "framework/core/ParametersDescription.h"

#include "framework/core/JsonHelpers.h"
#include "framework/core/LogLines.h"

#include <limits>

namespace Halvern {

namespace {

// The low 32 bits, as the host-side table keeps integers.
int32_t low32(int64_t value) {
    // The unsigned casts keep the bit pattern rather than clamp: 4294967295 becomes -1 and
    // 4294967298 becomes 2.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu));
}

void readLow32(const picojson::value& entry, const char* key, int32_t& out) {
    int64_t value = 0;
    // `out` is written only on success, so the struct's default survives a missing or unusable
    // key.
    if (jsonGetInteger(entry, key, value))
        out = low32(value);
}

void parametersDescriptionReadFloat(const picojson::value& entry, const char* key, float& out) {
    const picojson::value* member = jsonMember(entry, key);
    double value = 0;
    if (member != nullptr && jsonReadDouble(*member, value))
        out = static_cast<float>(value);
}

// An integer that passes through a 32-bit float first; out-of-range values are limited to the
// int32 range so the conversion stays defined.
int32_t throughFloat(int64_t value) {
    // A float holds 24 significant bits, so larger integers may be rounded: 16777217 comes out as
    // 16777216.
    const float f = static_cast<float>(value);
    // The test is >= because 2147483647 itself rounds up to 2147483648.0f, which no longer fits an
    // int32. The lower limit is exactly representable as a float, so there only smaller values are
    // caught.
    if (f >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (f < -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(f);
}

} // namespace

ParametersDescription::~ParametersDescription() = default;

ParameterProperties readParameterProperties(const picojson::value& entry) {
    ParameterProperties properties;
    if (!entry.is<picojson::object>())
        return properties;
    int64_t flags = 0;
    if (jsonGetInteger(entry, "fl", flags)) {
        // Flag bit f + 1 becomes feature bit f, so "fl" = 6 (flags 2 and 4) gives features = 3.
        // The switch flag further down breaks this pattern: flag 1 becomes feature bit 4.
        if (flags & 2) {
            properties.features |= 1u << ParameterProperties::IntegerRange;
            readLow32(entry, "mi1", properties.minInteger);
            readLow32(entry, "mi2", properties.maxInteger);
        }
        if (flags & 4) {
            properties.features |= 1u << ParameterProperties::FloatSteps;
            parametersDescriptionReadFloat(entry, "sf1", properties.stepFloat);
            parametersDescriptionReadFloat(entry, "sf2", properties.smallStepFloat);
            parametersDescriptionReadFloat(entry, "sf3", properties.largeStepFloat);
        }
        if (flags & 8) {
            properties.features |= 1u << ParameterProperties::IntegerSteps;
            readLow32(entry, "si1", properties.stepInteger);
            int64_t largeStep = 0;
            if (jsonGetInteger(entry, "si2", largeStep))
                properties.largeStepInteger = throughFloat(largeStep);
        }
        if (flags & 16) {
            properties.features |= 1u << ParameterProperties::DisplayIndex;
            int64_t displayIndex = 0;
            // The feature bit is already set at this point, so a reader must test hasDisplayIndex
            // to know that "di" really held an integer. A "di" of 65535 is stored as -1.
            if (jsonGetInteger(entry, "di", displayIndex)) {
                properties.hasDisplayIndex = true;
                properties.displayIndex =
                    static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(displayIndex) & 0xFFFFu));
            }
        }
        if (flags & 1)
            properties.features |= 1u << ParameterProperties::Switch;
    }
    // This key and the two names do not depend on "fl", so they are read even when the entry has
    // no flags.
    if (const picojson::value* cba = jsonMember(entry, "cba"); cba != nullptr && cba->is<bool>())
        properties.canBeAutomated = cba->get<bool>();
    if (const picojson::value* name = jsonMember(entry, "n"); name != nullptr && name->is<std::string>())
        properties.name = name->get<std::string>();
    if (const picojson::value* shortName = jsonMember(entry, "sn");
        shortName != nullptr && shortName->is<std::string>())
        properties.shortName = shortName->get<std::string>();
    return properties;
}

JsonParametersDescription::JsonParametersDescription() : parameters(picojson::array()) {}

JsonParametersDescription::~JsonParametersDescription() = default;

int32_t JsonParametersDescription::getNumParameters() const {
    if (!parameters.is<picojson::array>())
        return 0;
    const size_t count = parameters.get<picojson::array>().size();
    return count > static_cast<size_t>(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int32_t>(count);
}

const picojson::value* JsonParametersDescription::getEntry(int32_t index) const {
    // getNumParameters gives 0 when the held value is not an array, so this test also keeps the
    // array access below from being reached with the wrong kind of value.
    if (index < 0 || index >= getNumParameters())
        return nullptr;
    return &parameters.get<picojson::array>()[static_cast<size_t>(index)];
}

std::string JsonParametersDescription::getParameterName(int32_t index) const {
    const picojson::value* entry = getEntry(index);
    if (entry == nullptr)
        return std::string();
    const picojson::value* name = jsonMember(*entry, "n");
    return name != nullptr && name->is<std::string>() ? name->get<std::string>() : std::string();
}

bool JsonParametersDescription::canBeAutomated(int32_t index) const {
    const picojson::value* entry = getEntry(index);
    if (entry == nullptr)
        return false;
    const picojson::value* cba = jsonMember(*entry, "cba");
    return cba == nullptr || !cba->is<bool>() || cba->get<bool>();
}

bool JsonParametersDescription::hasFeature(int32_t index, int32_t feature) const {
    const picojson::value* entry = getEntry(index);
    if (entry == nullptr || feature < 0 || feature > 3)
        return false;
    const picojson::value* flags = jsonMember(*entry, "fl");
    const int64_t bits = flags != nullptr && flags->is<int64_t>() ? flags->get<int64_t>() : 0;
    // Feature 2 tests 1 << 3 = 8. The upper limit of 3 above matters: feature 4 would otherwise
    // test bit 5 (value 32), which is not the switch flag.
    return (bits & (int64_t{1} << (feature + 1))) != 0;
}

void JsonParametersDescription::setCanBeAutomated(int32_t index, bool value) {
    if (index < 0 || index >= getNumParameters())
        return;
    // getEntry returns a const pointer, so the range check is repeated here to reach the entry for
    // writing.
    picojson::value& entry = parameters.get<picojson::array>()[static_cast<size_t>(index)];
    if (!entry.is<picojson::object>())
        return;
    entry.get<picojson::object>()["cba"] = picojson::value(value);
}

void JsonParametersDescription::getState(picojson::value&) {}

// `entries` must exceed kMaxHostParameters, because the subtraction is unsigned and would wrap
// around. With 5000 entries the line reports 4096 used and 904 refused.
void logRefusedParameters(const std::string& file, size_t entries) {
    logProblem(file, std::to_string(entries) + " parameters; the first " + std::to_string(kMaxHostParameters) +
                         " are used and the other " +
                         std::to_string(entries - static_cast<size_t>(kMaxHostParameters)) + " refused");
}

bool JsonParametersDescription::setState(const picojson::value& value) {
    if (value.is<picojson::array>()) {
        // A bare array carries no "c", so `extra` keeps whatever an earlier call stored.
        parameters = value;
        return true;
    }
    if (!value.is<picojson::object>())
        return false;
    // The kind of "p" is not tested: a "p" that is not an array is still accepted, and the list
    // then counts as having 0 parameters.
    const picojson::value* entries = jsonMember(value, "p");
    if (entries == nullptr)
        return false;
    const picojson::value* c = jsonMember(value, "c");
    // Copy before assigning: both members are read from `value`, which stays untouched.
    picojson::value newParameters = *entries;
    picojson::value newExtra = c != nullptr ? *c : picojson::value();
    // Both copies exist by now, so a failed allocation while copying leaves the old entries and
    // the old `extra` together instead of mixing two documents.
    parameters = std::move(newParameters);
    extra = std::move(newExtra);
    return true;
}

ParameterProperties JsonParametersDescription::getParameterProperties(int32_t index) const {
    const picojson::value* entry = getEntry(index);
    return entry != nullptr ? readParameterProperties(*entry) : ParameterProperties();
}

} // namespace Halvern

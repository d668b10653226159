/*
 * Keeps one JSON value in memory and lets callers read and write its members as int, float or
 * bool, with a default for whatever is missing or unusable. Reads go through the JSON helpers, so
 * looking at an integer member does not turn it into a double. Writes go through objectForWriting,
 * which guarantees an object to index into. Loading builds a separate value and swaps it in last;
 * saving renders the held value as text.
 */
#include "framework/core/JsonObject.h"

#include "framework/core/JsonHelpers.h"
#include "framework/core/JsonWriter.h"
#include "framework/core/RegularFile.h"

#include <cfloat>
#include <climits>
#include <cstdio>
#include <sstream>

namespace Halvern {

JsonObject::JsonObject() = default;
JsonObject::~JsonObject() = default;

// The parser's message is dropped here. An array or a bare number is accepted and replaces the
// held value, after which the getters give their defaults.
bool JsonObject::parse(const std::string& text) {
    std::string error;
    return parseJson(text, json, error);
}

bool JsonObject::load(const std::string& path) {
    std::string text;
    if (!readRegularFile(path, text)) {
        setJsonLastError("File not found");
        return false;
    }
    // Cleared so that a message left by an earlier load is not taken for one from this load.
    setJsonLastError(std::string());
    picojson::value parsed;
    std::string error;
    if (!parseJson(text, parsed, error)) {
        setJsonLastError(error);
        return false;
    }
    if (!parsed.is<picojson::object>()) {
        setJsonLastError("File is not a json object");
        return false;
    }
    // Reached only with a parsed object, so each failure above leaves json as it was.
    json.swap(parsed);
    return true;
}

bool JsonObject::save(const std::string& path) const {
    std::FILE* file = openRegularStream(path, "wb");
    if (file == nullptr) {
        setJsonLastError("File not found");
        return false;
    }
    std::ostringstream stream;
    writeIndented(json, stream);
    const std::string text = stream.str();
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return true;
}

int JsonObject::getInt(const std::string& key, int defaultValue) const {
    const picojson::value* member = jsonMember(json, key);
    int64_t value = 0;
    if (member == nullptr || !jsonReadInt64(*member, value))
        return defaultValue;
    // The range is tested in 64 bits before the cast: 3000000000 gives 2147483647 instead of a
    // wrapped value, and 2.9 arrives here already cut to 2.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Unlike getInt, this does not clamp: 1e39 lies beyond FLT_MAX, so jsonReadFloat refuses it and
// the default is returned.
float JsonObject::getFloat(const std::string& key, float defaultValue) const {
    const picojson::value* member = jsonMember(json, key);
    float value = 0.0f;
    if (member == nullptr || !jsonReadFloat(*member, value))
        return defaultValue;
    return value;
}

bool JsonObject::getBool(const std::string& key, bool defaultValue) const {
    const picojson::value* member = jsonMember(json, key);
    if (member == nullptr)
        return defaultValue;
    if (member->is<bool>())
        return member->get<bool>();
    double number = 0.0;
    if (jsonReadDouble(*member, number))
        return number != 0.0;
    return defaultValue;
}

// An array, string or null held so far is discarded. The reference points into json, so it must be
// used before json is replaced.
picojson::object& JsonObject::objectForWriting() {
    if (!json.is<picojson::object>())
        json = picojson::value(picojson::object());
    return json.get<picojson::object>();
}

void JsonObject::setInt(const std::string& key, int value) {
    objectForWriting()[key] = picojson::value(static_cast<int64_t>(value));
}

void JsonObject::setFloat(const std::string& key, float value) {
    // picojson refuses NaN and infinities as numbers; they are stored as 0.0 and as the
    // largest finite float of the same sign, which is also how the writer shows them.
    double d = static_cast<double>(value);
    // Only NaN differs from itself. It needs its own test because both range comparisons are false
    // for it.
    if (d != d)
        d = 0.0;
    else if (d > static_cast<double>(FLT_MAX))
        d = static_cast<double>(FLT_MAX);
    else if (d < -static_cast<double>(FLT_MAX))
        d = -static_cast<double>(FLT_MAX);
    objectForWriting()[key] = picojson::value(d);
}

void JsonObject::setBool(const std::string& key, bool value) {
    objectForWriting()[key] = picojson::value(value);
}

void JsonObject::writeIndented(const picojson::value& value, std::ostream& stream) {
    std::string text;
    Halvern::writeJsonValue(value, text, 0);
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

} // namespace Halvern

#include "framework/core/JsonHelpers.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace Halvern {

JsonKind jsonKind(const picojson::value& value) {
    if (value.is<picojson::null>())
        return JsonKind::Null;
    if (value.is<bool>())
        return JsonKind::Boolean;
    if (value.is<int64_t>())
        return JsonKind::Integer; // checked before double: is<double>() is true for both
    if (value.is<double>())
        return JsonKind::Number;
    if (value.is<std::string>())
        return JsonKind::String;
    if (value.is<picojson::array>())
        return JsonKind::Array;
    return JsonKind::Object;
}

bool jsonHasString(const picojson::value& object, const std::string& key) {
    const picojson::value* member = jsonMember(object, key);
    return member != nullptr && member->is<std::string>();
}

const picojson::value* jsonMember(const picojson::value& object, const std::string& key) {
    if (!object.is<picojson::object>())
        return nullptr;
    const auto& members = object.get<picojson::object>();
    const auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
}

picojson::value* jsonMember(picojson::value& object, const std::string& key) {
    if (!object.is<picojson::object>())
        return nullptr;
    auto& members = object.get<picojson::object>();
    const auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
}

bool jsonIsNumber(const picojson::value& value) {
    return value.is<double>(); // true for integers as well
}

bool jsonReadDouble(const picojson::value& value, double& out) {
    if (value.is<int64_t>()) {
        out = static_cast<double>(value.get<int64_t>());
        return true;
    }
    if (value.is<double>()) {
        out = value.get<double>(); // a number, not an integer: no conversion happens
        return true;
    }
    return false;
}

bool jsonReadInt64(const picojson::value& value, int64_t& out) {
    if (value.is<int64_t>()) {
        out = value.get<int64_t>();
        return true;
    }
    if (value.is<double>()) {
        const double d = value.get<double>();
        if (std::isnan(d))
            out = 0;
        else if (d >= 9.2233720368547758e18)
            out = std::numeric_limits<int64_t>::max();
        else if (d <= -9.2233720368547758e18)
            out = std::numeric_limits<int64_t>::min();
        else
            out = static_cast<int64_t>(d);
        return true;
    }
    return false;
}

double jsonToDouble(const picojson::value& value, double fallback) {
    double out = fallback;
    return jsonReadDouble(value, out) ? out : fallback;
}

int64_t jsonToInt64(const picojson::value& value, int64_t fallback) {
    int64_t out = fallback;
    return jsonReadInt64(value, out) ? out : fallback;
}

namespace {

template <typename Iter>
bool parseRange(Iter first, Iter last, picojson::value& out, std::string& error) {
    picojson::value parsed;
    error.clear();
    try {
        picojson::parse(parsed, first, last, &error);
    } catch (const std::overflow_error&) {
        error = "number out of range";
    } catch (const std::exception& e) {
        error = e.what()[0] != 0 ? e.what() : "parse failure";
    }
    if (!error.empty())
        return false;
    out.swap(parsed);
    return true;
}

} // namespace

bool parseJson(const std::string& text, picojson::value& out, std::string& error) {
    return parseRange(text.begin(), text.end(), out, error);
}

bool parseJson(std::istream& stream, picojson::value& out, std::string& error) {
    return parseRange(std::istreambuf_iterator<char>(stream.rdbuf()), std::istreambuf_iterator<char>(), out, error);
}

const std::string& jsonLastError() {
    return picojson::get_last_error();
}

void setJsonLastError(const std::string& message) {
    picojson::set_last_error(message);
}

bool jsonGetBool(const picojson::value& object, const std::string& key, bool& out) {
    const picojson::value* member = jsonMember(object, key);
    if (member == nullptr || !member->is<bool>())
        return false;
    out = member->get<bool>();
    return true;
}

bool jsonGetString(const picojson::value& object, const std::string& key, std::string& out) {
    const picojson::value* member = jsonMember(object, key);
    if (member == nullptr || !member->is<std::string>())
        return false;
    out = member->get<std::string>();
    return true;
}

bool jsonGetInteger(const picojson::value& object, const std::string& key, int64_t& out) {
    const picojson::value* member = jsonMember(object, key);
    if (member == nullptr || !member->is<int64_t>())
        return false;
    out = member->get<int64_t>();
    return true;
}

} // namespace Halvern

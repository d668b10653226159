#include "framework/core/JsonWriter.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace Halvern {

std::string formatJsonNumber(double value) {
    std::string text;
    appendJsonNumber(text, value);
    return text;
}

void appendJsonNumber(std::string& text, double value) {
    if (std::isnan(value))
        value = 0.0;
    // Infinities have no JSON form; they are written as the largest finite double of the same
    // sign, so the text stays valid JSON and reads back as a number of the right sign.
    if (std::isinf(value))
        value = value > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
    // Fixed notation with eight decimals, as wide as the value needs: large magnitudes are
    // written in full (never cut), so every finite value reads back.
    // Formatted into a local buffer with the format compiled in (states write thousands of
    // numbers; parsing the format and growing the text a character at a time cost most of it).
    fmt::memory_buffer digits;
    fmt::format_to(std::back_inserter(digits), FMT_COMPILE("{:.8f}"), value);
    size_t end = digits.size();
    while (end > 0 && digits[end - 1] == '0')
        --end;
    text.append(digits.data(), end);
    if (end > 0 && digits[end - 1] == '.')
        text += '0';
}

void appendJsonString(std::string& text, const std::string& bytes) {
    static const char hex[] = "0123456789abcdef";
    text += '"';
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '/':
            text += "\\/";
            break;
        case '\b':
            text += "\\b";
            break;
        case '\f':
            text += "\\f";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                text += "\\u00";
                text += hex[c >> 4];
                text += hex[c & 0xF];
            } else {
                text += ch;
            }
        }
    }
    text += '"';
}

} // namespace Halvern

namespace Dvk {

void writeJsonValue(const picojson::value& value, std::string& text, int depth) {
    if (value.is<picojson::object>()) {
        const auto& members = value.get<picojson::object>();
        text += "{\n";
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first)
                text += ",\n";
            first = false;
            text.append(static_cast<size_t>(depth + 1), '\t');
            Halvern::appendJsonString(text, key);
            text += ':';
            writeJsonValue(member, text, depth + 1);
        }
        text += '\n'; // an empty object thus shows two newlines
        text.append(static_cast<size_t>(depth), '\t');
        text += '}';
    } else if (value.is<picojson::array>()) {
        text += '[';
        bool first = true;
        for (const auto& element : value.get<picojson::array>()) {
            if (!first)
                text += ',';
            first = false;
            writeJsonValue(element, text, depth);
        }
        text += ']';
    } else if (value.is<std::string>()) {
        Halvern::appendJsonString(text, value.get<std::string>());
    } else if (value.is<double>() && !value.is<int64_t>()) {
        Halvern::appendJsonNumber(text, value.get<double>()); // as jsonValueToString, without a copy
    } else {
        text += jsonValueToString(value);
    }
}

std::string jsonValueToString(const picojson::value& value) {
    if (value.is<picojson::null>())
        return "null";
    if (value.is<bool>())
        return value.get<bool>() ? "true" : "false";
    if (value.is<int64_t>())
        return fmt::format("{}", value.get<int64_t>());
    if (value.is<double>())
        return Halvern::formatJsonNumber(value.get<double>()); // a number: not converted
    if (value.is<std::string>())
        return value.get<std::string>();
    if (value.is<picojson::array>())
        return "array";
    return "object";
}

} // namespace Dvk

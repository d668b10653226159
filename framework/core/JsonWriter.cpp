#include "framework/core/JsonWriter.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace Halvern {

namespace {

// "{:.8f}" of a finite value whose magnitude is below 2^53, into `out` (at least 32 chars):
// the value is m * 2^e exactly (m below 2^53, e <= 0), so value * 10^8 = m * 10^8 / 2^-e is
// rounded to the nearest integer (ties to even, as the exact decimal formatters round) in
// 128-bit integer arithmetic. False, writing nothing, for larger magnitudes. States write
// thousands of numbers and the general formatter's exact fallback cost most of their writing.
bool appendFixedEightSmall(double value, char* out, size_t& size) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const auto biased = static_cast<int>((bits >> 52) & 0x7ffu);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    int exponent = -1074;  // subnormals and zero
    if (biased != 0) {
        mantissa |= uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    if (exponent > 0)
        return false;  // 2^53 and above
    constexpr uint64_t kScale = 100000000;  // 10^8
    using Wide = unsigned __int128;
    const Wide scaled = static_cast<Wide>(mantissa) * kScale;  // below 2^80
    const int shift = -exponent;
    Wide rounded = 0;
    if (shift == 0) {
        rounded = scaled;
    } else if (shift < 128) {
        rounded = scaled >> shift;
        const Wide rest = scaled & ((Wide{1} << shift) - 1);
        const Wide half = Wide{1} << (shift - 1);
        if (rest > half || (rest == half && (rounded & 1) != 0))
            ++rounded;
    }  // else: below 2^80 / 2^128, far under half a unit of the last decimal: 0
    uint64_t whole = static_cast<uint64_t>(rounded / kScale);
    auto fraction = static_cast<uint64_t>(rounded % kScale);

    char reversed[20];
    size_t count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    size_t at = 0;
    if (negative)
        out[at++] = '-';
    while (count > 0)
        out[at++] = reversed[--count];
    out[at++] = '.';
    for (int i = 7; i >= 0; --i) {
        out[at + static_cast<size_t>(i)] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    size = at + 8;
    return true;
}

} // namespace

std::string formatJsonNumber(double value) {
    std::string text;
    appendJsonNumber(text, value);
    return text;
}

namespace {

// "%.8f" of a finite value with trailing zeros removed (one decimal kept), appended to `text`.
// Large magnitudes are written in full (never cut), so every finite value reads back. Values
// below 2^53 (all a state holds in practice) take the exact integer path; larger ones go through
// fmt with the format compiled in. Both give the correctly rounded digits of the exact value.
void appendFixedEight(std::string& text, double value) {
    char digits[32];
    size_t end = 0;
    if (!appendFixedEightSmall(value, digits, end)) {
        fmt::memory_buffer wide;
        fmt::format_to(std::back_inserter(wide), FMT_COMPILE("{:.8f}"), value);
        size_t wideEnd = wide.size();
        while (wideEnd > 0 && wide[wideEnd - 1] == '0')
            --wideEnd;
        text.append(wide.data(), wideEnd);
        if (wideEnd > 0 && wide[wideEnd - 1] == '.')
            text += '0';
        return;
    }
    while (end > 0 && digits[end - 1] == '0')
        --end;
    text.append(digits, end);
    if (end > 0 && digits[end - 1] == '.')
        text += '0';
}

bool isFloat(double value) noexcept {
    return std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max()) &&
           static_cast<double>(static_cast<float>(value)) == value;
}

// Whether `text` read as a double and narrowed to float gives `value` (bit for bit), as the
// state readers take a number.
bool readsBackAs(const char* text, size_t length, float value) noexcept {
    double read = 0.0;
    const auto parsed = std::from_chars(text, text + length, read);
    const float narrowed = static_cast<float>(read);
    return parsed.ec == std::errc() && std::memcmp(&narrowed, &value, sizeof value) == 0;
}

} // namespace

void appendJsonNumber(std::string& text, double value) {
    if (std::isnan(value))
        value = 0.0;
    // Infinities have no JSON form; they are written as the largest finite double of the same
    // sign, so the text stays valid JSON and reads back as a number of the right sign.
    if (std::isinf(value))
        value = value > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
    const size_t start = text.size();
    appendFixedEight(text, value);
    // A value that is exactly a float (every parameter value, host value and level a state
    // holds) must read back as that same float. Eight decimals do for most (as they always were
    // written), not for small ones: 0.012345678f came back as 0.01234568, so a saved value was
    // not the one restored. Those are written with the fewest digits that read back as the
    // float, in fixed notation: "0.012345678", "0.099999994", all the digits of 1e-40f.
    if (!isFloat(value) || readsBackAs(text.data() + start, text.size() - start, static_cast<float>(value)))
        return;
    text.resize(start);
    char shortest[64];
    const auto written =
        std::to_chars(shortest, shortest + sizeof shortest, static_cast<float>(value), std::chars_format::fixed);
    const size_t length = static_cast<size_t>(written.ptr - shortest);
    text.append(shortest, length);
    if (std::memchr(shortest, '.', length) == nullptr)
        text += ".0";
}

void appendJsonString(std::string& text, const std::string& bytes) {
    // The escape (or 0 for a byte written as it is) of every byte: runs of plain bytes are
    // appended whole, so a long text (a frozen audio buffer in base64, a script) costs one
    // look-up per byte and one append per run.
    static constexpr auto kEscapes = [] {
        std::array<char, 256> table{};
        table['"'] = '"';
        table['\\'] = '\\';
        table['/'] = '/';
        table['\b'] = 'b';
        table['\f'] = 'f';
        table['\n'] = 'n';
        table['\r'] = 'r';
        table['\t'] = 't';
        for (int c = 0; c < 0x20; ++c)
            if (table[static_cast<size_t>(c)] == 0)
                table[static_cast<size_t>(c)] = 'u';
        table[0x7F] = 'u';
        return table;
    }();
    static const char hex[] = "0123456789abcdef";
    text += '"';
    const char* const data = bytes.data();
    const size_t size = bytes.size();
    size_t runStart = 0;
    for (size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        const char escape = kEscapes[c];
        if (escape == 0)
            continue;
        text.append(data + runStart, i - runStart);
        runStart = i + 1;
        text += '\\';
        text += escape;
        if (escape == 'u') {
            text += "00";
            text += hex[c >> 4];
            text += hex[c & 0xF];
        }
    }
    text.append(data + runStart, size - runStart);
    text += '"';
}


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

} // namespace Halvern

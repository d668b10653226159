#include "framework/core/Base64.h"

#include <cstdint>

namespace Halvern {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
} // namespace

std::string encodeBase64(const void* bytes, size_t length) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    std::string out;
    out.reserve((length * 4 + 2) / 3);
    uint32_t bits = 0;
    int count = 0; // bits held in `bits`
    for (size_t i = 0; i < length; ++i) {
        bits = (bits << 8) | in[i];
        count += 8;
        while (count >= 6) {
            count -= 6;
            out.push_back(kAlphabet[(bits >> count) & 0x3F]);
        }
    }
    if (count > 0)
        out.push_back(kAlphabet[(bits << (6 - count)) & 0x3F]);
    return out;
}

std::string decodeBase64(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t bits = 0;
    int count = 0;
    for (unsigned char c : text) {
        const int v = valueOf(c);
        if (v < 0)
            continue;
        bits = ((bits << 6) | static_cast<uint32_t>(v)) & 0xFFFFu;
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

} // namespace Halvern

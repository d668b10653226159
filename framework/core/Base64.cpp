/*
 * Converts between bytes and six-bit characters. The encoder sizes its output first, fills whole
 * groups and then the remainder; the decoder shifts characters through a small bit buffer and
 * emits a byte whenever eight bits are waiting.
 */
#include "framework/core/Base64.h"

#include <cstdint>

namespace Halvern {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives a character's position in kAlphabet, so the two must agree; -1 marks a character the
// decoder skips.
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
    // Four characters for every three bytes, written in place (states hold audio buffers of
    // hundreds of kilobytes); a last group of one or two bytes gives two or three characters,
    // without padding.
    const size_t whole = length / 3;
    const size_t rest = length % 3;
    // Five bytes make one whole group and a rest of two: 4 + 3 = 7 characters.
    std::string out(whole * 4 + (rest == 0 ? 0 : rest + 1), '\0');
    char* o = out.data();
    for (size_t g = 0; g < whole; ++g, in += 3, o += 4) {
        const uint32_t bits = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
        o[0] = kAlphabet[bits >> 18];
        o[1] = kAlphabet[(bits >> 12) & 0x3F];
        o[2] = kAlphabet[(bits >> 6) & 0x3F];
        o[3] = kAlphabet[bits & 0x3F];
    }
    if (rest == 1) {
        o[0] = kAlphabet[in[0] >> 2];
        // The two remaining bits are padded with zeros on the right: byte 0xFF gives 63 and 48,
        // "/w".
        o[1] = kAlphabet[(in[0] << 4) & 0x3F];
    } else if (rest == 2) {
        const uint32_t bits = (uint32_t{in[0]} << 8) | in[1];
        o[0] = kAlphabet[bits >> 10];
        o[1] = kAlphabet[(bits >> 4) & 0x3F];
        o[2] = kAlphabet[(bits << 2) & 0x3F];
    }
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
        // Between characters `count` is 0, 2, 4 or 6, so at most 12 bits matter here and the mask
        // only discards bits already emitted. For "/w", 63 then 48 give 4080 with count 12;
        // shifted right by 4 that is 255.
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

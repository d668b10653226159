#include "shell/HostText.h"

#include <cstring>

namespace zorv::juce_host {

namespace {

bool isContinuationByte(char c) noexcept {
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

// Length of the longest prefix of text[0, n) that does not end inside a UTF-8 character.
size_t completeCharactersPrefix(const char* text, size_t n) noexcept {
    // Walk back over continuation bytes to the last lead byte and check that its character fits.
    size_t start = n;
    while (start > 0 && isContinuationByte(text[start - 1]) && n - start < 3)
        --start;
    if (start == 0)
        return n == 0 ? 0 : (isContinuationByte(text[0]) ? n : 0);
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    size_t length = 1;
    if (lead >= 0xF0u)
        length = 4;
    else if (lead >= 0xE0u)
        length = 3;
    else if (lead >= 0xC0u)
        length = 2;
    const size_t have = n - (start - 1);
    return have >= length ? n : start - 1;
}

} // namespace

size_t copyUtf8Bounded(char* buffer, size_t capacity, std::string_view text) noexcept {
    if (buffer == nullptr || capacity == 0)
        return 0;
    size_t n = std::min(text.size(), capacity - 1);
    if (n < text.size())
        n = completeCharactersPrefix(text.data(), n);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

juce::String readBufferText(const char* buffer, size_t capacity, bool trim) {
    if (buffer == nullptr || capacity == 0)
        return {};
    size_t n = 0;
    while (n < capacity && buffer[n] != '\0')
        ++n;
    n = completeCharactersPrefix(buffer, n);
    const auto text = juce::String::fromUTF8(buffer, static_cast<int>(n));
    return trim ? text.trim() : text;
}

} // namespace zorv::juce_host

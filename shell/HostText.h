#pragma once
// Bounded text exchange through the fixed-size buffers of VST 2.4 requests.
//
// Texts copied into a buffer of the other side never exceed the buffer and are cut at a UTF-8
// character boundary, so a cut text is still valid UTF-8; texts read back from a buffer that
// the other side wrote are read up to the buffer's size even when it wrote no terminating NUL.
//
// Threading: pure functions; `copyUtf8Bounded` is real-time safe.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string_view>

namespace zorv::juce_host {

// Writes at most capacity - 1 bytes of `text`, cut back to the start of a UTF-8 character, and
// a NUL into `buffer` (nothing for a null buffer or capacity 0). Returns the text bytes written.
size_t copyUtf8Bounded(char* buffer, size_t capacity, std::string_view text) noexcept;

// The text in `buffer` (at most `capacity` bytes, up to the first NUL), an incomplete UTF-8
// character at its end dropped, trimmed of surrounding white space when `trim`.
juce::String readBufferText(const char* buffer, size_t capacity, bool trim = true);

} // namespace zorv::juce_host

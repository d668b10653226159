#pragma once
// Vantor::Q6Z file helpers over Q6File: loading a whole file or a range of it into memory, and
// finding a free numbered name for a file about to be written.
//
// Threading: any thread, on files that thread opened; both allocate and do I/O.

#include "dsp/parts/util/Q6File.h"

#include <cstddef>
#include <cstdint>

namespace Vantor::Q6Z {

// Reads `size` bytes from `offset` (a negative offset: from the current position, which then
// needs a positive size); a size below 1 reads everything from `offset` to the end. Returns a
// new[] array of `size` bytes, or null with `size` 0 on any failure (no file, failed seek,
// nothing left, a short read, a range beyond the end, no memory).
char* loadFileData(Q6File* file, int64_t& size, int64_t offset);

// When a file opens for reading under `path`, rewrites the path within its `capacity` bytes
// as "<stem>.<N><extension>" with the first N of 1..999 under which none opens (take.wav
// becomes take.1.wav). The extension starts at the last '.' after the first character.
// False when all 999 are taken (`path` then holds N = 999), and false with `path` untouched
// when the extension has 64 characters or more or the buffer has no room for ".999".
bool makeUniqueFileName(char* path, std::size_t capacity);

template <std::size_t N>
bool makeUniqueFileName(char (&path)[N]) {
    return makeUniqueFileName(path, N);
}

} // namespace Vantor::Q6Z

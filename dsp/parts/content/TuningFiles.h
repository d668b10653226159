#pragma once
// Vantor::Q6Z tuning-file readers: ".tun" text and Scala ".scl" files become the library's fixed
// 648-byte tuning table (host byte order): int32 count, int32 0, 128 floats (offset in semitones
// of entry 0 to 127), and a 128-byte NUL-terminated description. Numbers are read the same
// whatever the process's numeric locale.
//
// Threading: plain functions; they allocate (the content cache's thread).

#include <cstddef>
#include <cstdint>

namespace Vantor::Q6Z {

constexpr std::size_t kTuningTableSize = 648;

struct TuningTable {
    int32_t count;
    int32_t reserved;
    float offsets[128];
    char description[128];
};
static_assert(sizeof(TuningTable) == kTuningTableSize, "the tuning table is 648 bytes");

// Each takes ownership of `data` (new[], `*size` bytes, freed here), returns a new[] table and
// sets *size to 648. They never fail: missing lines leave zero entries. An entry is held within
// ±128 semitones of its key (beyond every MIDI key: a bound no real file reaches; a value past it
// is bad input), with one level-0 library message naming `name` (the file), the line and the
// value, and a count of the others held.
char* readTuningFile(char* data, std::size_t* size, const char* name = nullptr);
char* readScalaFile(char* data, std::size_t* size, const char* name = nullptr);

} // namespace Vantor::Q6Z

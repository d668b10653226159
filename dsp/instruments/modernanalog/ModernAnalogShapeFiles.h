#pragma once
// ModernAnalogV2's user modulator shape files (".lfo"): text lines "Param <n>: <value>" that set
// the loop and step rows of one step modulator (n 0..3 the step count, repeat, loop start and
// loop end; 4 + 2k and 5 + 2k the length and shape of step k + 1, the order of the modulator's
// block from its step count on). Reading, checking names that become part of a path, and
// writing a modulator's current rows.
//
// Threading: main thread only (file I/O and allocation).

#include <cstddef>

namespace Vantor::Q6Z {
class content;
}

namespace Vantor::Q6Z::ModernAnalog::ModernAnalogShapeFiles {

// Lines n may carry: 36, the rows from the step count to the last step's shape. A shape file
// describes one modulator's loop and steps; a larger number (a damaged or foreign file) would
// rewrite an unrelated row of the patch (the other modulator, the matrix, the voice settings),
// so such lines are skipped like any other line that does not fit.
inline constexpr int kParameterCount = 36;

struct Values {
    float value[kParameterCount] = {};
    bool present[kParameterCount] = {};
};

// True for a non-empty name that holds no '/', '\\', ".." and no control character: one plain
// name inside its folder.
bool isPlainName(const char* name) noexcept;
// Reads `size` bytes of shape text; lines end at '\n'. A line counts when "Param %d: %f" reads
// the number (a missing value reads as 0), the number is 0..35 and the value is above −1 and
// within float range; the last line for a number wins. Other lines are skipped.
Values parse(const char* text, std::size_t size) noexcept;
// Reads the whole file (at most 64 KiB) through `cache` (the patch's path handler resolves and
// confines the path; a missing file is told to the cache's listener); false when it cannot be
// opened.
bool read(content& cache, const char* path, Values& values);
// Writes the 36 values as lines to `path` + ".tmp" and renames that over `path`; false (and
// nothing left behind) on any failure. `path` is one the folder for writing gave (Q6WriteFolder).
bool write(const char* path, const float (&values)[kParameterCount]);

} // namespace Vantor::Q6Z::ModernAnalog::ModernAnalogShapeFiles

#pragma once
// Dvk::SampleValueRepair: what a sample reader does with float sample values that cannot play.
//
// A float sample file may hold values that are not finite (NaN, infinity: a damaged or
// hostile file) or far beyond full scale (3e38 plays at +745 dBFS, one sample of 1e6 pins a
// render and the echoes after it at the top); one such value makes a whole note NaN or
// deafening. Readers repair them as they decode: a non-finite value reads as 0 and a value
// beyond full scale (±1, for WAV float samples and the engine's raw float frames alike) is
// clamped to ±1. The counts reach the log once per load (once per sample when streamed).
//
// Threading: plain functions and a counter owned by one reader (loader, streamer or main
// thread; never the audio thread).

#include <cstddef>
#include <cstdint>
#include <string>

namespace Dvk {

struct SampleRepairCount {
    uint64_t nonFinite = 0;  // read as 0
    uint64_t clamped = 0;    // beyond ±1, clamped
    bool any() const noexcept { return nonFinite != 0 || clamped != 0; }
    // "3 non-finite sample values read as 0, 2 beyond ±1 clamped".
    std::string describe() const;
};

// Repairs `count` values in place: non-finite ones to 0 and, when `clampToFullScale`, values
// beyond ±1 to ±1; adds what it changed to `counts`.
void repairSampleValues(float* values, size_t count, bool clampToFullScale, SampleRepairCount& counts) noexcept;

} // namespace Dvk

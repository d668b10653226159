#pragma once
// Dvk::SampleValueRepair: what a sample reader does with float sample values that cannot play.
//
// A float sample file may hold values that are not finite (NaN, infinity: a damaged or
// hostile file) or far beyond full scale (3e38 plays at +745 dBFS); one such value makes a
// whole note NaN or deafening. Readers repair them as they decode: a non-finite value reads as
// 0, and where the format has full scale at ±1 (WAV float samples) a value beyond it is
// clamped to ±1. The engine's own raw float frames may legitimately hold louder values (the
// metadata's peak normalises them), so there only non-finite values are repaired. The counts
// reach the log once per load.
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

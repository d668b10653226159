#pragma once
// A minimal SoundFont 2 writer for the benchmarks that measure a peer sample player: one preset
// (bank 0, program 0) with one instrument over every key and velocity, playing one mono 16-bit
// sample looped continuously over all its frames, with no modulators and no other generators
// (the player's defaults apply: no attack, full sustain). The 46 zero frames after the data are
// the format's guard for interpolating players.
#include <cstdint>
#include <string>
#include <vector>

namespace zorv::bench {

// The bytes of a .sf2 file of `frames` at `sampleRate` Hz, sounding at its own pitch on `rootKey`.
std::string loopedSoundFont(const std::vector<int16_t>& frames, int32_t rootKey, int32_t sampleRate);

} // namespace zorv::bench

#pragma once
// The turn of one round-robin group of a multisample: the sampler engine keeps one record per
// group name; at each note only the group's regions at its `current` position sound, and after
// the note every group that sounded (`used`) moves on by its mode (MultiSample.h): 1 forward,
// 2 backward, 3 ping-pong (0, 1, 2, 1, 0, 1, ...), 4 random; 0, other values and groups missing
// from the multisample's list do not take turns (all their regions sound).
//
// Calling order: `countGroups` when the multisample is set up (and after its region list or its
// groups changed); per note `acceptsRegion` for every region that matches the note and
// velocity, then `advanceTriggered` once.
//
// Threading: the records have no lock. `acceptsRegion` and `advanceTriggered` run on the thread
// that handles notes (the audio thread): they neither allocate nor wait. `countGroups` allocates
// and must not run while those run on the same records: the sampler rebuilds a record map of its
// own on the main thread and hands the finished map to the audio thread (or rebuilds while its
// note handling is held). The random mode draws from the engine's one random state
// (EngineRandom.h).

#include <cstdint>
#include <map>
#include <string>

namespace Dvk::Sampler {

class MultiSample;
class Region;

struct RoundRobinState {
    using Records = std::map<std::string, RoundRobinState>;

    int32_t count = 0;       // regions in the group (positions 0 .. count - 1)
    int32_t last = -1;       // the position that sounded last (-1: none yet)
    int32_t current = 0;     // the position whose regions sound at the next note
    bool pingPongUp = true;  // ping-pong direction
    bool used = false;       // a region of the group was accepted since the last advance

    // Rebuilds the records from the multisample's regions (walked under its reader protocol).
    static void countGroups(Records& records, const MultiSample& multiSample);
    // Whether the region may sound at this note; marks its group used when it takes a turn.
    static bool acceptsRegion(Records& records, const Region& region, const MultiSample& multiSample) noexcept;
    // Moves every used group (in key order) on by its mode.
    static void advanceTriggered(Records& records, const MultiSample& multiSample) noexcept;
    // Moves `current` on by the mode (`last` is the caller's to set).
    void advance(int32_t mode) noexcept;
};

} // namespace Dvk::Sampler

#pragma once
// Dvk::PresetSwitchFade: the short fade that takes the old sound out before a preset load
// replaces it, so that stepping through presets while notes sound does not cut them mid-cycle.
//
// The main thread asks for the fade (`fadeOut`) before it loads, and gets it back (`reopen`) when
// the load is done. The audio thread runs every processed block through `apply`: asked to fade,
// it lowers its gain to 0 along a raised-cosine ramp of kFadeSeconds, then writes silence until
// the main thread reopens, and then raises its gain back along the same ramp (the new preset
// starts quietly from there: its notes have their own attacks; a shared effect's tail that
// outlived the load comes in without a step). `fadeOut` waits until the audio thread reports
// the silence, but only while blocks keep arriving on another thread: a host that is not
// processing (stopped, or a test host rendering on the main thread between calls) is not waited
// for, and the load goes ahead at once; nor is one whose blocks do not complete the fade within
// four times the time that block gaps are given.
//
// Threading: `fadeOut` and `reopen` on the main thread; `apply` on the audio thread (noexcept,
// no allocation, no lock: atomics only). The waiting sleeps on the main thread in 1 ms steps.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Dvk {

class PresetSwitchFade {
public:
    static constexpr double kFadeSeconds = 0.004;

    // Audio thread: applies the fade to the block's outputs (after they were written).
    void apply(float** outputs, int32_t channels, int32_t frames, double sampleRate) noexcept;

    // Main thread: asks for the fade and waits until the output is silent, while another thread
    // keeps processing blocks (a block of `blockSeconds` at most between two of them); true when
    // the fade completed.
    bool fadeOut(double blockSeconds);
    // Main thread: the load is done; the output comes back.
    void reopen() noexcept;

    // The least time `fadeOut` waits for the next block before it stops waiting (20 ms by default;
    // a host's blocks come far more often). A test that races a load against an audio thread of its
    // own on a busy machine raises it, so that a thread the scheduler left waiting for a while is
    // not taken for a host that stopped processing. Any thread; read at each `fadeOut`.
    static void setLeastPatience(double seconds) noexcept { leastPatience.store(seconds, std::memory_order_relaxed); }
    static double getLeastPatience() noexcept { return leastPatience.load(std::memory_order_relaxed); }

    // The gain the next processed frame starts from (tests).
    float getGain() const noexcept { return gain; }

private:
    enum State : int32_t { Open, FadingOut, Silent, FadingIn };

    static inline std::atomic<double> leastPatience{0.02};

    std::atomic<int32_t> state{Open};
    std::atomic<uint64_t> offMainBlocks{0};
    // The ramp's position (0 silent .. 1 open); audio thread only.
    float ramp = 1.0f;
    float gain = 1.0f;
};

} // namespace Dvk

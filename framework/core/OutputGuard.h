#pragma once
// Halvern::OutputGuard: the last stage of every block the plug-in object hands its host. Each
// output sample leaves finite and within ±kCeiling, whatever the engine, its content or its
// settings did.
//
// Every input the engine reads is checked where it is read (settings, gains, sample values),
// but nothing bounds what many of them add up to: a thousand oscillators of one state, a
// stored float sample of 3e38 at its gain, an effect whose feedback ran away. A sample that is
// not finite (NaN, infinity) becomes 0; a finite one beyond the ceiling is held at it.
//
// The ceiling: +24 dBFS (10^(24/20) = 15.85). Floating-point hosts take samples beyond full
// scale and their faders bring them back, so legitimate output of an instrument may exceed 1;
// +24 dBFS is 24 dB above any level a mix would keep, a region of the sampler at its loudest
// gain (+24 dB, SampleGain.h) on a full-scale sample only reaches it, and a sum that goes past it
// is already a runaway that nobody can listen to. Holding it there never touches content a user
// would keep, and it keeps what the host gets countable: no meter, bounce or later plug-in sees
// an infinity or a NaN.
//
// Reporting: the audio thread only counts. When a block needed repairs after clean blocks, the
// plug-in hands the block's counts to the main thread through its lock-free ring, which writes
// one log line; a run of repaired blocks says nothing more until a clean block ends it.
//
// Threading: `repair` and `beginRun` on the audio thread (noexcept, no allocation, no lock);
// `takeReport` on the main thread. The counts handed over are atomics.

#include <atomic>
#include <cstdint>
#include <string>

namespace Halvern {

class OutputGuard {
public:
    // +24 dBFS: 10^(24/20).
    static constexpr float kCeiling = 15.848932f;

    struct Count {
        uint64_t nonFinite = 0;  // set to 0
        uint64_t clipped = 0;    // held at ±kCeiling
        bool any() const noexcept { return nonFinite != 0 || clipped != 0; }
        Count& operator+=(const Count& other) noexcept {
            nonFinite += other.nonFinite;
            clipped += other.clipped;
            return *this;
        }
    };

    // Repairs `count` samples in place and answers what it changed.
    static Count repair(float* samples, int64_t count) noexcept;

    // Audio thread, once per block with the block's count: true when this block starts a run
    // of repaired blocks (the caller then asks the main thread to report); the count is kept
    // for that report.
    bool beginRun(const Count& block) noexcept;

    // Main thread: the line for the count of the run's first block ("<subject>: output held
    // ..."); empty when there is nothing to report.
    std::string takeReport(const std::string& subject);

private:
    bool inRun = false;  // audio thread only
    std::atomic<uint64_t> reportedNonFinite{0};
    std::atomic<uint64_t> reportedClipped{0};
};

} // namespace Halvern

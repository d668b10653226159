#pragma once
// Dvk::Sampler::MultiSampleReadReport: what reading a multisample's regions found that cannot play as
// written, said once per file and reason however many regions share it.
//
// A map is read whole even where some of its regions cannot sound (a reversed key or velocity
// range never matches a note, a sample path outside the content never opens) or were read with
// a value held to what the sampler can use (Region::heldOnRead: a transpose beyond ±127
// semitones, a root key outside 0..127); each such reason gets one log line naming the file,
// how many regions it concerns and the first of them.
//
// Threading: main thread (the map's reader), like the log it writes.

#include <array>
#include <cstddef>
#include <string>

namespace Dvk::Sampler {

class Region;

class MultiSampleReadReport {
public:
    // Looks at region `index` as read.
    void note(size_t index, const Region& region);
    // One log line per reason found, with `file` as its subject.
    void write(const std::string& file) const;

private:
    enum Reason : size_t { ReversedKeys, ReversedVelocities, OutsideContent, TransposeHeld, RootKeyHeld, kReasons };
    struct Found {
        size_t count = 0;
        std::string first;  // the first region's index and what was wrong with it
    };
    void add(Reason reason, std::string first);

    std::array<Found, kReasons> found{};
};

} // namespace Dvk::Sampler

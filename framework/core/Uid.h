#pragma once
// Uids of engine objects: texts made from the local time, "%Y%m%d%H%M%S".
//
// A uid equal to the last one made in the process is not handed out again: the generator
// waits 500 ms and tries again; should the wait fail, a random number in decimal is used
// instead. Uniqueness within an instrument is then kept by its registry's renaming function.
//
// Threading: makeUid may be called from any thread (not the audio thread: it may wait);
// a generator serialises its callers with a mutex.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace Halvern {

class UidGenerator {
public:
    struct Sources {
        // The current local time as "%Y%m%d%H%M%S".
        std::function<std::string()> stamp;
        // Waits the given time; false when the wait failed.
        std::function<bool(std::chrono::milliseconds)> wait;
        // A random number for the fallback.
        std::function<uint64_t()> random;
    };

    // Any empty member of `sources` takes the real clock, sleep or random source.
    explicit UidGenerator(Sources sources = Sources());

    std::string make();
    std::string lastUid() const;

    static std::string localTimeStamp();

private:
    Sources sources;
    mutable std::mutex mutex;
    std::string last;
};

// A new uid from the process-wide generator.
std::string makeUid();

} // namespace Halvern

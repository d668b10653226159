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
#include <ctime>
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
    // Replaces the sources (empty members take the real ones again). Test programs give the
    // process-wide generator a wait that moves a virtual clock instead of sleeping.
    void setSources(Sources sources);

    std::string make();
    std::string lastUid() const;

    static std::string localTimeStamp();
    // The stamp of a given time, in local time.
    static std::string localTimeStamp(std::time_t time);

private:
    static Sources withDefaults(Sources sources);

    Sources sources;
    mutable std::mutex mutex;
    std::string last;
};

// The process-wide generator, and a new uid from it.
UidGenerator& processUidGenerator();
std::string makeUid();

} // namespace Halvern

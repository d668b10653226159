#pragma once
// Dvk::Osc::WavetableSetCache: the process-wide store of built wavetable sets, so that every
// plug-in instance, and every oscillator module in it, that builds a set from the same frames
// with the same options shares one set instead of building and holding its own (a set of the
// default 128 rows of 2048 samples holds about 55 MB of band-limited tables and takes the
// most part of an instance's creation to build).
//
// Key: everything that shapes the tables: the source (the sample-data path the frames came
// from), the frames themselves (compared bit for bit, after a hash), and the options (rows, row
// length, tables per octave, ripple removal, fixed table size). The engine's default tuning
// scale, the remaining input of the band limits, never changes in a process. A set is shared
// only between users of the same source: two files that happen to hold the same frames still
// get sets of their own, so a set's lifetime stays that of the users of its file.
//
// Lifetime: reference-counted. The cache keeps only weak references; a set, the copy of its
// frames and its entry's memory are freed with its last user (the entry itself is dropped at
// the next lookup). A set is immutable once built, and each user publishes it to its own voices
// through its own WavetableSetHolder, whose reader hand-over keeps the set alive while that
// user's voices read it: no voice of any instance reads a set that is not completely built or
// already freed.
//
// Deferred building (obtainDeferred), for a load the user waits to see, such as a preset chosen
// on the panel: a set that is not built yet is built on a thread of its own, and the caller gets
// at once a preview of it (WavetableSet::buildPreview: the same rows, one full-band table each)
// to play meanwhile, and a Pending that answers when the full set is ready and hands it over. The
// full set is the one obtain builds, bit for bit; requests for it meanwhile (deferred or not) share
// the build (obtain waits for it). A Pending nobody waits for any more goes to abandon(), which lets
// the build finish without blocking the caller; the cache waits for such builds when it is
// destroyed, so no build thread outlives the cache (the process, or the plug-in's module).
//
// Threading: obtain, obtainDeferred, abandon and the counters run on any thread but the audio
// thread (they build and allocate); one mutex guards the entries and is held while a set is
// built or waited for, so two instances asking for the same set at once build it once (the
// deferred build itself runs without it). The last release of a set may happen on any thread
// that drops a reference; it takes no lock here. DeferBuilds is counted per process (the loaders
// that read it run on the main thread).
// Implementation files: WavetableSetCache.cpp.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/modules/oscillators/WavetableSet.h"

namespace Dvk::Osc {

class WavetableSetCache {
public:
    // The process's cache (created on first use, destroyed at exit; it owns no set).
    static WavetableSetCache& getInstance();

    WavetableSetCache() = default;
    WavetableSetCache(const WavetableSetCache&) = delete;
    WavetableSetCache& operator=(const WavetableSetCache&) = delete;

    // The live set built from the first numWavetables x wavetableLength of `count` samples of
    // `source` with `options`, or a newly built one (WavetableSet::build) that later calls share.
    // Null when WavetableSet::build gives none (invalid options, too few samples). May throw
    // std::bad_alloc.
    WavetableSet::Ptr obtain(const std::string& source, const float* samples, uint64_t count,
                             const WavetableSetOptions& options);

    // A deferred build's hand-over (see above). Main thread.
    class Pending {
    public:
        // True once the full set is built (or its build failed); never blocks.
        bool isReady() const;
        // The full set (waiting for it when it is not ready); null when it could not be built.
        WavetableSet::Ptr take();
        // Waits until the build has finished (tests and benchmarks).
        void wait() const;

    private:
        friend class WavetableSetCache;
        Pending(WavetableSetCache& cache, std::shared_ptr<void> entry) : cache(cache), entry(std::move(entry)) {}
        WavetableSetCache& cache;
        std::shared_ptr<void> entry;
    };
    struct Deferred {
        // What to play now: the full set when it is built already, else its preview. Null when
        // the options or samples give no set.
        WavetableSet::Ptr set;
        // Null when `set` is the full set.
        std::shared_ptr<Pending> pending;
    };
    // The full set when it is alive, else a preview and the full set's pending build (started
    // here, or the one already running). May throw std::bad_alloc (the preview).
    Deferred obtainDeferred(const std::string& source, const float* samples, uint64_t count,
                            const WavetableSetOptions& options);
    // Lets a pending build nobody waits for finish off the caller's path (see above).
    void abandon(std::shared_ptr<Pending> pending);

    // While one lives, the wavetable loaders ask for deferred builds (WavetableFileLoader).
    class DeferBuilds {
    public:
        DeferBuilds() noexcept { ++depth; }
        ~DeferBuilds() { --depth; }
        DeferBuilds(const DeferBuilds&) = delete;
        DeferBuilds& operator=(const DeferBuilds&) = delete;
        static bool active() noexcept { return depth.load() > 0; }

    private:
        static inline std::atomic<int> depth{0};
    };

    // While one lives, deferred builds wait before they start: a test can then ask for a set
    // again while its build is surely still running, whatever the machine's load. End it before
    // dropping what waits for such a build (an entry's end waits for its build). Any thread but
    // the audio thread.
    class HoldBuilds {
    public:
        HoldBuilds();
        ~HoldBuilds();
        HoldBuilds(const HoldBuilds&) = delete;
        HoldBuilds& operator=(const HoldBuilds&) = delete;
        // Returns at once while none lives, else when the last one ends (the build threads).
        static void waitWhileHeld();
    };

    // Keeps every set alive at its construction alive until its destruction: a state or preset
    // being applied replaces the oscillators (and with them the holders of their sets) before
    // the new ones ask for their sets, so without it a preset on the wavetable the instrument
    // already plays would free the tables and build them again. Sets the new state does not
    // take are freed when the scope ends (their last user went within it). Not on the audio
    // thread.
    class Retain {
    public:
        explicit Retain(WavetableSetCache& cache);
        ~Retain();
        Retain(const Retain&) = delete;
        Retain& operator=(const Retain&) = delete;

    private:
        std::vector<std::shared_ptr<const void>> kept;
    };

    // Entries whose set is alive or being built (tests, diagnostics).
    size_t getNumLiveSets() const;
    // Sets built or started since the process started (tests: a shared set is not built again).
    uint64_t getNumBuilt() const;

    // Lets go of the abandoned builds now rather than at the cache's next request: waits for
    // those still running that nobody else waits for, and frees what they made unless it was
    // taken. The destructor does the same.
    void releaseAbandoned();

    // Waits for the abandoned builds (at destruction).
    ~WavetableSetCache();

private:
    struct Entry;

    // The live entry of the key, or null. Caller holds the mutex.
    std::shared_ptr<Entry> findLocked(uint64_t key, const std::string& source, const float* samples, uint64_t count,
                                      const WavetableSetOptions& options) const;
    // Takes the result of the entry's deferred build, waiting for it. Caller holds the mutex.
    static void finishLocked(Entry& entry);
    // Drops the entries whose set was freed. Caller holds the mutex.
    void pruneLocked();
    // The abandoned builds that have finished, taken out of the list (freed by the caller,
    // outside the lock). Caller holds the mutex.
    std::vector<std::shared_ptr<Pending>> finishedAbandonedLocked();

    mutable std::mutex mutex;
    std::multimap<uint64_t, std::weak_ptr<Entry>> entries; // by hash of source, options, frames
    std::vector<std::shared_ptr<Pending>> abandoned;
    uint64_t built = 0;
};

} // namespace Dvk::Osc

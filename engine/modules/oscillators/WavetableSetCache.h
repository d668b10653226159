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
// Threading: obtain and the counters run on any thread but the audio thread (they build and
// allocate); one mutex guards the entries and is held while a set is built, so two instances
// asking for the same set at once build it once. The last release of a set may happen on any
// thread that drops a reference; it takes no lock here.
// Implementation files: WavetableSetCache.cpp.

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

    // Entries whose set is alive (tests, diagnostics).
    size_t getNumLiveSets() const;
    // Sets built since the process started (tests: a shared set is not built again).
    uint64_t getNumBuilt() const;

private:
    struct Entry;

    // The live entry of the key, or null. Caller holds the mutex.
    std::shared_ptr<Entry> findLocked(uint64_t key, const std::string& source, const float* samples, uint64_t count,
                                      const WavetableSetOptions& options) const;
    // Drops the entries whose set was freed. Caller holds the mutex.
    void pruneLocked();

    mutable std::mutex mutex;
    std::multimap<uint64_t, std::weak_ptr<Entry>> entries; // by hash of source, options, frames
    uint64_t built = 0;
};

} // namespace Dvk::Osc

#pragma once
// Dvk::Osc::WavetableMipMapCache: builds of wavetable definitions kept for the process, so a
// definition whose spectrum and options equal one built before takes the tables of that build
// instead of synthesising them again (every single-cycle oscillator of a preset is rebuilt
// when a state or preset is read, mostly with a spectrum it had already, and several
// instruments of a host load the same presets).
//
// A key is everything a build depends on: table size, bin count, the four options, whether
// the definition is anti-aliased, whether its tables are sized to their harmonics, and the
// levels and phases bit for bit (so -0 and 0 or two NaNs of different bits count as different
// spectra: a miss, never a wrong table). The tuning the tables are planned on is the engine's
// fixed default scale, so it is not part of the key.
//
// Bounded: the most recently used builds are kept, at most `maxEntries` of them and at most
// `maxBytes` bytes of samples together; a build larger than `maxBytes` alone is not kept. A build
// leaving the cache stays alive as long as a definition holds it. Limits chosen here: 64
// builds and 8 MiB, a few presets' worth of single-cycle oscillators (a full-band table is
// 8 KiB, an anti-aliased definition with 12 tables per octave about 1 MiB).
//
// Threading: every call runs on a main or loading thread, never on the audio thread; a mutex
// guards the entries (held for look-ups and insertions only, never while building), so
// instances loading on different threads may share the cache. Builds are immutable
// (WavetableMipMaps.h); audio threads read them through their definitions without touching the
// cache or the reference counts.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/modules/oscillators/WavetableMipMaps.h"

namespace Dvk::Osc {

class WavetableMipMapCache {
public:
    // What a build depends on (see above).
    struct Key {
        uint64_t tableSize = 0;
        uint64_t numBins = 0;
        int32_t tablesPerOctave = 0;
        bool fixedTableSize = false;
        bool removeRipples = false;
        bool removeDC = false;
        bool singleTable = false;
        bool sizedToHarmonics = false;
        std::vector<float> levels;
        std::vector<float> phases;

        bool operator==(const Key& other) const noexcept;
        uint64_t hash() const noexcept;
    };
    using Build = std::shared_ptr<const WavetableMipMaps>;
    using Builder = std::function<Build()>;

    static constexpr size_t kDefaultMaxEntries = 64;
    static constexpr uint64_t kDefaultMaxBytes = uint64_t{8} << 20;

    // The process's cache (created on first use, destroyed at exit).
    static WavetableMipMapCache& getInstance();

    explicit WavetableMipMapCache(size_t maxEntries = kDefaultMaxEntries, uint64_t maxBytes = kDefaultMaxBytes);
    WavetableMipMapCache(const WavetableMipMapCache&) = delete;
    WavetableMipMapCache& operator=(const WavetableMipMapCache&) = delete;

    // The kept build of `key`, or the one `build` makes (then kept, within the limits). The
    // builder runs without the lock; when two threads build the same key at once, both get the
    // first build kept. A builder that throws leaves the cache as it was. A null build is
    // returned and not kept.
    Build obtain(const Key& key, const Builder& build);

    // Drops every kept build (definitions keep theirs).
    void clear();
    size_t getNumEntries() const;
    uint64_t getBytes() const;
    // Builds made (misses) and builds served from the cache (hits) since construction.
    uint64_t getNumBuilt() const;
    uint64_t getNumHits() const;

private:
    struct Entry {
        uint64_t hash = 0;
        Key key;
        Build build;
        uint64_t bytes = 0;
    };

    // The entry of `key`, moved to the front (most recent); null when absent. Caller holds the
    // mutex.
    const Entry* findLocked(const Key& key, uint64_t hash);
    // Drops the least recently used entries until the limits hold. Caller holds the mutex.
    void trimLocked();

    const size_t maxEntries;
    const uint64_t maxBytes;
    mutable std::mutex mutex;
    std::list<Entry> entries; // most recently used first
    uint64_t bytes = 0;
    uint64_t built = 0;
    uint64_t hits = 0;
};

} // namespace Dvk::Osc

#pragma once
// Dvk::Osc::MemorySampleSet: what the memory sample player publishes to its voices: the loaded
// sample (entry 0) and its octave-shifted versions (entry k is entry k - 1 one octave up, half
// the frames), with everything a voice reads of them copied in at build time (frames, channels,
// rate, decimation factor, root key and cents, the first loop) and the module's custom base key
// and fine tune. A published set is never changed: a new key, a detected pitch or a new sample
// builds and publishes a new set, so voices never read values that the main thread writes.
//
// MemorySampleSetSlot publishes sets: the main thread exchanges the pointer, waits (spinning)
// until no reader can still hold the old set (Halvern::ReaderHandOver) and only then frees it,
// so the sample data stays alive while a voice reads it. Every set has its own generation
// number; a voice compares it with the one it last selected from to notice a new set (a
// pointer could be reused by the allocator).
//
// Threading: build and publish on the main thread (one publisher); Reader and the selection
// on any thread (audio thread), without allocation, lock or throw.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/modules/sampledata/InMemorySampleData.h"
#include "framework/core/ReaderHandOver.h"

namespace Dvk::Osc {

struct MemorySampleVersion {
    InMemorySampleData::Ptr data;   // interleaved, loaded
    const float* samples = nullptr; // data's first value
    int32_t frames = 0;
    int32_t channels = 1;
    float sampleRate = 44100.0f;
    float decimationFactor = 1.0f;
    int32_t rootNote = 60;
    int32_t tuneCents = 0;
    // The first plain loop of the version's metadata (halved for octave versions).
    bool hasLoop = false;
    int32_t loopStart = 0;
    int32_t loopLength = 0;
    int32_t loopCrossfade = 0;
    uint32_t loopMode = 0;
};

struct MemorySampleSet {
    std::vector<MemorySampleVersion> versions;
    int64_t baseKey = 64;
    int64_t fineTune = 0;
    uint64_t generation = 0;
    // Which load the versions come from: sets that only carry new keys keep it, so playing
    // voices keep their place in the sample.
    uint64_t sampleGeneration = 0;

    // The version a note plays: the highest whose key (its root, shifted by baseKey - root of
    // entry 0 when `customBaseKey`) lies strictly below the note, else entry 0. `ratio` halves
    // per octave climbed; `key` is that version's key. Null for an empty set.
    const MemorySampleVersion* selectForNote(int32_t note, bool customBaseKey, float& ratio,
                                             int32_t& key) const noexcept;
};

class MemorySampleSetSlot {
public:
    MemorySampleSetSlot() = default;
    ~MemorySampleSetSlot() { publish(nullptr); }
    MemorySampleSetSlot(const MemorySampleSetSlot&) = delete;
    MemorySampleSetSlot& operator=(const MemorySampleSetSlot&) = delete;

    // Publishes `next` (may be null) and frees the previous set after its readers left. Main
    // thread. The set gets the next generation number.
    void publish(std::unique_ptr<MemorySampleSet> next);
    // The published set, for the main thread (the only publisher).
    const MemorySampleSet* get() const noexcept { return current.load(); }
    uint64_t getNumReaders() const noexcept { return readers.total(); }

    class Reader {
    public:
        explicit Reader(const MemorySampleSetSlot& slot) noexcept
            : scope(slot.readers), held(slot.current.load()) {}
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        const MemorySampleSet* get() const noexcept { return held; }

    private:
        Halvern::ReaderHandOver::Scope scope; // counted in before the pointer is loaded
        const MemorySampleSet* held;
    };

private:
    std::atomic<MemorySampleSet*> current{nullptr};
    mutable Halvern::ReaderHandOver readers;
    uint64_t nextGeneration = 1;
};

} // namespace Dvk::Osc

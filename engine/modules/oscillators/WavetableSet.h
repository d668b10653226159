#pragma once
// Dvk::Osc::WavetableSet: the rows of one wavetable file, each row one single-cycle waveform
// turned into a band-limited `WavetableDefinition`, and the options a set is built with.
//
// A wavetable file is mono sample data of numWavetables x wavetableLength frames; row i is
// frames i x wavetableLength .. (i + 1) x wavetableLength - 1. Every row becomes a definition
// with tables of wavetableLength samples, anti-aliased (tables per note), analysed with 1024
// spectral bins, DC removed, with the module's tables-per-octave, fixed-size and ripple
// options, and each table sized to its harmonics (WavetableDefinition::setTablesSizedToHarmonics:
// a table of few harmonics, for the high notes, is as short as they allow; the default set
// of 128 rows of 2048 samples takes 48 MiB instead of 88 at a fixed size). A row of L samples
// only has harmonics below L / 2: the transform's bins from L / 2 up mirror the ones below,
// and analysing them would add harmonics the row does not have. So a row is analysed with
// min(1024, L / 2) bins (1024 for the default 2048 samples, 512 for rows of 1024).
//
// Sets are shared (std::shared_ptr) between the oscillator modules that load the same file and
// published to their voices through `WavetableSetHolder`. Once built a set is never changed.
// Each set carries a serial number unique in the process, so a voice can tell a new set from
// the one it bound even when the new set happens to be allocated at the old one's address.
//
// Building: the rows are independent, so build() builds them on a few threads at once (the
// calling thread and up to three helpers it starts and joins before returning); every row is
// built by the same code whichever thread takes it, so a set does not depend on the number of
// threads. The tables of all rows lie in one block the set owns (WavetableStorage: a few large
// pages instead of thousands of small allocations). Sets of the same file, frames and options
// are shared across the process through WavetableSetCache.
//
// Threading: sets are built on any thread but the audio thread (the main thread, when a module
// loads a wavetable) and freed where their last user drops them. A built set is read by audio threads
// (getRow, size, getSerial: no allocation, no lock, no exception) while a holder's reader count
// covers the read.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/modules/oscillators/WavetableDefinition.h"
#include "engine/modules/oscillators/WavetableStorage.h"

namespace Dvk::Osc {

// The settings of a wavetable oscillator that shape the sets it builds.
//
// Rows and row length come from the saved indices numWavetablesIdx (rows = 16 x 2^index) and
// wavetableLengthIdx (length = 512 x 2^index). A preset may hold any number there; the indices
// are clamped into 0 .. kMaxRowsIndex and 0 .. kMaxLengthIndex (16 .. 256 rows of 512 .. 8192
// samples), which keeps rows x length far from overflow and a set's memory bounded (at most
// 2^21 frames in a file). This bound is this oscillator's own choice; the defaults (index 3 and
// 2: 128 rows of 2048 samples) lie inside it. A length of 512 (index 0) is analysed with 256
// bins (see above).
struct WavetableSetOptions {
    static constexpr int64_t kMinRows = 16;
    static constexpr int64_t kMaxRowsIndex = 4;
    static constexpr int64_t kMinLength = 512;
    static constexpr int64_t kMaxLengthIndex = 4;
    // Rows and lengths that `build` accepts: 1 .. kMaxRows rows, lengths a power of two in
    // kMinBuildLength .. kMaxLength (lengths below 512 only come from code, e.g. tests).
    static constexpr int64_t kMaxRows = kMinRows << kMaxRowsIndex;
    static constexpr int64_t kMaxLength = kMinLength << kMaxLengthIndex;
    static constexpr int64_t kMinBuildLength = 16;
    // Band-limited tables per octave for tablesPerOctaveIndex 0 .. 5.
    static constexpr int32_t kTablesPerOctaveChoices[6] = {1, 2, 3, 4, 6, 12};

    int64_t numWavetables = 128;
    int64_t wavetableLength = 2048;
    int64_t tablesPerOctaveIndex = 5;
    bool removeRipples = true;
    bool fixedTableSize = true;

    // 16 x 2^index with the index clamped into 0 .. kMaxRowsIndex.
    static int64_t rowsForIndex(int64_t index) noexcept;
    // 512 x 2^index with the index clamped into 0 .. kMaxLengthIndex.
    static int64_t lengthForIndex(int64_t index) noexcept;
    // The tables per octave of the (clamped) index.
    int32_t tablesPerOctave() const noexcept;
    // True when rows and length are ones `build` accepts.
    bool isValid() const noexcept;
    // numWavetables x wavetableLength; 0 when the options are not valid.
    uint64_t totalFrames() const noexcept;
};

class WavetableSet {
public:
    using Ptr = std::shared_ptr<WavetableSet>;
    using Rows = std::vector<std::unique_ptr<WavetableDefinition>>;

    // The analysis size of every row, capped at half the row length (see above).
    static constexpr uint64_t kSpectralBins = 1024;
    static uint64_t binsForLength(uint64_t length) noexcept;

    // Takes the rows (built definitions) and draws a new serial number. With `storage`, the
    // block the rows' tables lie in, which the set keeps until its rows are gone.
    explicit WavetableSet(Rows rows, std::unique_ptr<WavetableStorage> storage = nullptr);
    ~WavetableSet();
    WavetableSet(const WavetableSet&) = delete;
    WavetableSet& operator=(const WavetableSet&) = delete;

    // Builds a set from `count` mono samples. Null, reading nothing, when the options are not
    // valid or `count` is below numWavetables x wavetableLength (so no row reads past the
    // data); samples past the rows are ignored. Non-finite samples (a damaged float file) are
    // analysed as 0. May throw std::bad_alloc. Main thread.
    static Ptr build(const float* samples, uint64_t count, const WavetableSetOptions& options);

    // Number of rows.
    size_t size() const noexcept { return rows.size(); }
    bool empty() const noexcept { return rows.empty(); }
    // Row `index`, or null outside the set (voices must not throw on a row chosen from other
    // settings than the set was built with).
    const WavetableDefinition* getRow(size_t index) const noexcept {
        return index < rows.size() ? rows[index].get() : nullptr;
    }
    // Unique in the process for the set's lifetime and beyond (never reused, never 0).
    uint64_t getSerial() const noexcept { return serial; }
    // Samples per table of the rows (0 for an empty set).
    uint64_t getWavetableLength() const noexcept;
    // Bytes held by the rows' tables (for diagnostics and the benchmark).
    uint64_t getTableMemory() const noexcept;

private:

    // Declared before the rows, so it is freed after them.
    const std::unique_ptr<WavetableStorage> storage;
    const Rows rows;
    const uint64_t serial;
};

} // namespace Dvk::Osc

#pragma once
// Dvk::Osc::WavetableDefinition: one single-cycle waveform held as a spectrum (a level and a
// phase per harmonic bin) and as the band-limited tables built from it, with a 128-entry map
// from MIDI note to table.
//
// Bin k is harmonic k (bin 0 is DC) and sounds as level * cos(2 pi k t + 2 pi (phase - 0.5))
// over the cycle t in [0, 1), so 0.5 is cosine phase. Each table holds only the harmonics that
// the notes using it can play without aliasing below the fixed 22050 Hz band limit, computed on
// the engine's default tuning scale (never an instrument's own). Every table has a peak
// absolute sample of 1, except that a silent spectrum gives all-zero tables.
//
// Band limit at the top of the keyboard: the plain harmonic count leaves notes 126 and 127 (and
// any note above 11.3 kHz) with bin 0 alone, a constant that removeDC turns into silence. A
// table whose first note's fundamental lies below the band limit always keeps bins 0 and 1, so
// the top notes still sound their fundamental. The table layout (how many tables, which notes
// they serve) is unchanged by this.
//
// Lifecycle: a definition is constructed, given options and a spectrum, then built
// (buildMipMaps, or assign, which builds). A build of its own tables takes an equal earlier
// build from the process's WavetableMipMapCache when there is one (builds are immutable and
// shared); a build into storage the caller lends (a wavetable set's rows) is its own. After that it may be handed to the audio thread and
// is not changed again: a change of spectrum or options makes a new definition that replaces
// the old one as a whole (see WavetableDefinitionSlot).
//
// Threading: every operation runs on the main thread, except getTableForNote, getNumTables and
// getTable, which the audio thread calls on a published (built, no longer changed) definition
// without locks. The display providers keep a plain pointer to the definition or table; the
// display must drop them before the owner deletes what they point to (it notices through the
// owner's waveformVersion).

#include <picojson.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/SampleDataProviderInterface.h"
#include "engine/modules/oscillators/HarmonicProcessors.h"
#include "engine/modules/oscillators/HarmonicTools.h"
#include "dsp/core/kernels/Wavetable.h"
#include "engine/modules/oscillators/WavetableMipMapCache.h"
#include "engine/modules/oscillators/WavetableMipMaps.h"

namespace Dvk::Osc {

class WavetableDefinition;

namespace SpectralTools {
class CycleSynthesizer;
}

// Told when a definition's spectrum was replaced from outside (importSample). The default
// builds the definition's tables; the single-cycle oscillator overrides it to publish a copy.
class WavetableObserver {
public:
    virtual ~WavetableObserver() = default;
    virtual void onWavetableChanged(WavetableDefinition* definition);
};

class WavetableDefinition : public Halvern::ISampleDataProviderInterface {
public:
    using Table = Halvern::Dsp::Wavetable<float>;
    // The named editing processors (name -> processor). They work on getSpectrum(); nothing is
    // rebuilt by them.
    using SpectralProcessors = SpectralProcessorRegistry;
    using WaveformProcessors = WaveformProcessorRegistry;

    static constexpr int kNumNotes = 128;
    static constexpr float kDefaultPhase = 0.5f; // cosine phase: the phase of an empty bin

    // `tableSize` samples per table (a power of two, at most 2^30) and `numBins` bins
    // (1 .. tableSize). Throws std::invalid_argument otherwise. Builds nothing; the observer
    // (may be null) is not owned.
    WavetableDefinition(uint64_t tableSize, uint64_t numBins, WavetableObserver* observer);
    ~WavetableDefinition() override;
    WavetableDefinition(const WavetableDefinition&) = delete;
    WavetableDefinition& operator=(const WavetableDefinition&) = delete;

    // Stores the options (tablesPerOctave is clamped into 1..12); no rebuild.
    void setOptions(int32_t tablesPerOctave, bool fixedTableSize, bool removeRipples,
                    bool removeDC);
    // Anti-aliasing on: band-limited tables per note; off: one full-band table for all notes.
    void setAntiAliased(bool on, bool rebuild);
    // Tables sized to their harmonics: each band-limited table is shortened (halved while it
    // stays at or above kSamplesPerTopHarmonic x its bins, never below kMinSizedTable samples)
    // from the size the options plan. A table of few harmonics read by linear interpolation
    // sounds the same at a fraction of the memory (wavetable sets: a few thousand tables).
    // Off by default; a single full-band table is never shortened. No rebuild.
    static constexpr uint64_t kSamplesPerTopHarmonic = 8;
    static constexpr uint64_t kMinSizedTable = 32;
    void setTablesSizedToHarmonics(bool on) noexcept { sizedToHarmonics = on; }
    bool hasTablesSizedToHarmonics() const noexcept { return sizedToHarmonics; }

    // Rebuilds the tables and the note map from the spectrum and the options, or takes an equal
    // build from the process's mip-map cache. Main (loading) thread.
    void buildMipMaps();
    // The same, with the tables in `storage` (not owned): at least getPlannedTableFloats()
    // floats that the caller keeps alive, unchanged by anyone else, as long as these tables
    // live. Null builds tables that own their samples, as buildMipMaps() does.
    void buildMipMaps(float* storage);
    // The samples all tables of a build with the current options take together (the spectrum
    // does not change it).
    uint64_t getPlannedTableFloats() const;
    // Replaces the spectrum by the analysis of one cycle of `count` samples (a power of two,
    // at least numBins): levels scaled so that the strongest of bins 1.. numBins-1 is 1
    // (unscaled when those are silent). No rebuild. False, with the spectrum unchanged, when
    // count is not a power of two.
    bool setFromWaveform(const float* samples, uint32_t count);
    bool setFromWavetable(const Table& table);

    // Replaces the spectrum with the analysis of a WAV file (first channel) resampled linearly
    // into one cycle of tableSize samples. A file that cannot be read or has no frames leaves
    // the spectrum cleared. Non-finite samples (a damaged float file) count as 0. No rebuild:
    // the owner publishes the change (notifyChanged).
    void importSample(const std::string& path);
    // Tells the observer that the spectrum changed from outside, or builds the tables when
    // there is no observer. The observer may replace (and delete) this definition.
    void notifyChanged();

    // Adds "levels" and "phases" (numBins numbers each) to a JSON object; a value that is not
    // an object is made an empty object first.
    void getState(picojson::value& object) const;
    // Reads "levels" and "phases" when present as arrays: their first min(numBins, length)
    // entries replace the leading bins, later bins keep their values. Integers are taken as
    // numbers; entries that are not numbers, or not finite as 32-bit floats, leave their bin
    // unchanged. Builds when `rebuild`.
    void setState(const picojson::value& value, bool rebuild);

    // Copies the options, spectrum, anti-aliasing and observer of another definition, then
    // builds. Definitions of equal sizes are the normal case; with another bin count the
    // leading common bins are copied and the rest cleared.
    void assign(const WavetableDefinition& other);

    // Editing helpers; an index at or above numBins is ignored. No rebuild.
    void setLevel(uint64_t bin, float level);
    void setPhase(uint64_t bin, float phase);
    void clearSpectrum();
    // Drops the tables (deleting them unless another definition or the cache shares them) and
    // zeroes the note map.
    void clearTables();

    // The table of a MIDI note, or null when the definition is not built (or the note is
    // outside 0..127). Audio thread, on a published definition.
    const Table* getTableForNote(int note) const noexcept;
    // The table a voice of a MIDI note plays when no harmonic may go above `harmonicLimit` (the
    // band limit over the frequency it sounds, which a pitch offset, a bend or a lower rate
    // moves away from the note's): the note's own table, or the richest poorer one whose highest
    // harmonic stays at or below the limit (the poorest when none does). Never a richer table
    // than the note's, so a voice sounding below its note keeps the note's tone. Null as
    // getTableForNote. Audio thread, on a published definition.
    const Table* getTableForNote(int note, float harmonicLimit) const noexcept {
        return getTable(getTableIndexForNote(note, harmonicLimit));
    }
    // The index of that table (for getTable, getTableBins); SIZE_MAX when there is none.
    size_t getTableIndexForNote(int note, float harmonicLimit) const noexcept;
    size_t getNumTables() const noexcept { return built ? built->tables.size() : 0; }
    const Table* getTable(size_t index) const noexcept {
        return built && index < built->tables.size() ? built->tables[index].get() : nullptr;
    }
    // How many bins the table at `index` was built from (0 beyond the last table).
    uint64_t getTableBins(size_t index) const noexcept {
        return built && index < built->tableBins.size() ? built->tableBins[index] : 0;
    }
    // The highest harmonic the table at `index` sounds: its highest bin with a level that is
    // not 0 (0 when there is none, or beyond the last table).
    uint64_t getHighestSoundingHarmonic(size_t index) const noexcept;
    const std::array<uint64_t, kNumNotes>& getNoteTable() const noexcept {
        return built ? built->noteTable : kUnbuiltNoteTable;
    }

    uint64_t getTableSize() const noexcept { return tableSize; }
    uint64_t getNumBins() const noexcept { return numBins; }
    const std::vector<float>& getLevels() const noexcept { return levels; }
    const std::vector<float>& getPhases() const noexcept { return phases; }
    int32_t getTablesPerOctave() const noexcept { return tablesPerOctave; }
    bool hasFixedTableSize() const noexcept { return fixedTableSize; }
    bool removesRipples() const noexcept { return removeRipples; }
    bool removesDC() const noexcept { return removeDC; }
    bool isSingleTable() const noexcept { return singleTable; }
    WavetableObserver* getObserver() const noexcept { return observer; }

    // The spectrum as the processors edit it, and the forwarding calls.
    SpectrumView getSpectrum() noexcept { return {levels.data(), phases.data(), numBins}; }
    void applySpectralProcessor(SpectralProcessor processor, uint64_t first, uint64_t end);
    void applyWaveformProcessor(WaveformProcessor processor, const Table& table, float x, float y);

    // Waveform display: one waveform, the richest (first) table; no deformers.
    int32_t getNumWaveforms() override { return 1; }
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t index, int32_t width,
                                                                 int32_t cycles) override;
    std::string getWaveformName(int32_t /*index*/) override { return {}; }

    // A display provider of a definition's first table, looked up again at each read (an
    // unbuilt definition shows nothing); `cycles` is ignored.
    static std::unique_ptr<Halvern::SampleProvider>
    getWaveformIndirectProvider(const WavetableDefinition& definition, int32_t width,
                                int32_t cycles);
    // A display provider of one table; `cycles` is ignored.
    static std::unique_ptr<Halvern::SampleProvider>
    getWavetableWaveformProvider(const Table& table, int32_t width, int32_t cycles);

private:
    // The tables and note map the current options give (see SpectralTools).
    SpectralTools::BandLimitedPlan planTables(std::array<float, kNumNotes>& frequencies) const;
    // Fills `table` from the first `bins` bins of the spectrum (ripple taper, DC removal).
    void buildTable(SpectralTools::CycleSynthesizer& synthesizer, Table& table, uint64_t bins) const;
    // Synthesises the tables of the current spectrum and options (in `storage` when not null).
    std::shared_ptr<WavetableMipMaps> synthesizeMipMaps(float* storage) const;
    // The cache key of the current spectrum and options.
    WavetableMipMapCache::Key cacheKey() const;

    static constexpr std::array<uint64_t, kNumNotes> kUnbuiltNoteTable{};

    int32_t tablesPerOctave = 12;
    bool fixedTableSize = true;
    bool removeRipples = false;
    bool removeDC = false;
    const uint64_t tableSize;
    const uint64_t numBins;
    // The tables, their bins and the note map; null until built. Shared, never changed.
    std::shared_ptr<const WavetableMipMaps> built;
    std::vector<float> levels;
    std::vector<float> phases;
    bool singleTable = true;
    bool sizedToHarmonics = false;
    WavetableObserver* observer = nullptr;
};

} // namespace Dvk::Osc

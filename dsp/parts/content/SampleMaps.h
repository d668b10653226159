#pragma once
// Vantor::Q6Z sample maps built from multi-sample descriptions: SampleMapSFZ reads ".sfz" text,
// SampleMapFxp the sample zones of ".fxp" program files whose chunk carries the "HaPa" signature.
// Both load every referenced sample through the content cache (audio only: a map naming a map,
// or itself, adds no zone), keep one reference per zone and answer findZone.
//
// Zones are kept sorted by loKey × 128 + loVel, a new zone after those with an equal key, so
// findZone gives the first zone in that order covering the key and velocity. A map is built from
// the whole file's bytes, which it frees: it counts no bytes in the cache's total. While it is
// built, zones are gathered in file order and sorted once at the end (a stable sort), so a map
// of n regions loads in O(n log n), not in the O(n²) of inserting each into the sorted list.
//
// Budgets and windows: a map holds at most kMaxZones zones; the regions after that are left out
// (their samples are not loaded) and counted in one log line. Every number a map gives a zone is
// checked where it is read, each against its window (keys, velocities and gains below; the
// tuning windows of each format in SampleMaps.cpp: SFZ transpose ±127 semitones, tune ±1200
// cents, key tracking ±1200 cents; .fxp octave 0 .. 10, semitone ±48, fine tune ±1); a value
// that is not a finite number or lies outside is left out (the zone keeps what it had: the
// group's value or the default, for .fxp tuning the value that leaves the zone untuned), except
// a gain, which is held at the nearer edge of -96 .. +24 dB (a quieter one is silence to the
// ear, a louder one more than any map needs). An .fxp level of 0 or below still switches its
// zone off, and one that is not a number is left out (0 dB). Each such value leaves one
// level-0 library message naming the map; after kMaxValueLines lines a map only counts, and
// says how many more it met when it is done.
//
// Threading: built on the content cache's thread; findZone reads the zone list from any thread
// once the map is handed out (nothing changes it then).

#include "dsp/parts/content/Sample.h"

#include <atomic>
#include <vector>

namespace Vantor::Q6Z {

class content;

class SampleMapWithZones : public SampleMap {
public:
    static constexpr int kMaxZones = 100000;
    static constexpr int kMaxValueLines = 20;
    // Windows of the numbers a zone is given. Keys and velocities: what a zone's signed byte
    // holds (a larger number would wrap round to an unrelated key).
    static constexpr int kMinKey = -128;
    static constexpr int kMaxKey = 127;
    // A zone's gain in dB.
    static constexpr double kMinGainDb = -96.0;
    static constexpr double kMaxGainDb = 24.0;

    SampleMapWithZones(const char* path);
    ~SampleMapWithZones() override;

    SampleZone* findZone(int key, int velocity) override;
    bool isValid() const noexcept { return zones != nullptr; }
    int zoneCount() const noexcept;
    // Writes the zone count, each zone's record as it lies in memory and each zone's sample data
    // to `dumpPath`, a path relative to the folder named for writing (Q6WriteFolder); false
    // without zones, when the path may not be written there (said through the debug print) or
    // when the file cannot be created.
    bool writeZoneDump(const char* dumpPath) const;

    SampleZone* zones = nullptr; // owned

protected:
    // True while the map may take another zone; false (counting the region) once it holds
    // kMaxZones. Asked before a region's sample is loaded.
    bool roomForZone();
    // Takes `zone` (with its sample reference); the list is sorted by finishZones.
    void insertZone(SampleZone* zone);
    // Sorts the zones gathered into the list and writes the budget's and the values' closing
    // log lines. Called once, at the end of the constructor.
    void finishZones();
    // True when `value` of `field` (as the file names it) is a finite number within
    // [low, high]; otherwise it is reported as left out.
    bool acceptValue(const char* field, double value, double low, double high);
    // A gain of `db` dB held within the gain window (reported when it had to be); `fallbackDb`
    // for a value that is not a finite number (reported as left out).
    double heldGainDb(const char* field, double db, double fallbackDb);
    // The folder of the map's path, separator included (empty when the path has none).
    const char* folderEnd() const noexcept;
    // Loads an audio file through the cache: the sample with one reference, or null (releasing
    // anything that is not a sample).
    Sample* loadZoneSample(content* cache, const char* samplePath);

private:
    void reportValue(const char* text);

    std::vector<SampleZone*> gathered; // owned until finishZones links them
    int regionsOverBudget = 0;
    int valueReports = 0;
};

class SampleMapSFZ : public SampleMapWithZones {
public:
    // Parses `data` (new[], freed here) and loads the zones' samples through `cache`.
    SampleMapSFZ(const char* path, char* data, int size, content* cache);

private:
    struct Record;
    void emit(const Record& record, content* cache);
};

class SampleMapFxp : public SampleMapWithZones {
public:
    SampleMapFxp(const char* path, char* data, int size, content* cache);

    // The path form that last loaded a zone's sample (0 to 3), shared by every map.
    static std::atomic<int> pathForm;

private:
    void readZone(const uint8_t* record, int length, content* cache);
};

} // namespace Vantor::Q6Z

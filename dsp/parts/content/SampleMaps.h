#pragma once
// Vantor::Q6Z sample maps built from multi-sample descriptions: SampleMapSFZ reads ".sfz" text,
// SampleMapHalion the sample zones of ".fxp" program files whose chunk carries the "HaPa" signature.
// Both load every referenced sample through the content cache (audio only: a map naming a map,
// or itself, adds no zone), keep one reference per zone and answer findZone.
//
// Zones are kept sorted by loKey × 128 + loVel, a new zone after those with an equal key, so
// findZone gives the first zone in that order covering the key and velocity. A map is built from
// the whole file's bytes, which it frees: it counts no bytes in the cache's total. While it is
// built, zones are gathered in file order and sorted once at the end (a stable sort), so a map
// of n regions loads in O(n log n), not in the O(n²) of inserting each into the sorted list.
//
// Every number a map gives a zone is held to what its format allows, where it is read (a value
// past a format's range is bad input: volume=700 played its note at +673 dBFS, an .fxp level of
// 1e308 at the top of the float range). SFZ takes the ranges the format documents: volume
// -144 .. +6 dB, tune ±9600 cents (its widest documented range), transpose ±127 semitones,
// pitch_keytrack ±1200 cents a key, lokey / hikey / key -1 .. 127 (-1: no key),
// pitch_keycenter -127 .. 127, lovel / hivel 0 .. 127. An .fxp program documents none, so its
// bounds are ones no real program reaches: level -144 .. +24 dB, octave 0 .. 10 (5 is the
// root's own), semitone ±48, fine tune ±1 (a fraction of a semitone, counted twice). A gain or a
// tuning value past its range is held at the nearer edge; a key or velocity past its range
// names no key and is left out (the zone keeps the group's value or the default; a zone's range
// is a signed byte, so 300 would wrap round to an unrelated key 44). An .fxp fine tune that is
// not a number is taken as 0, and an .fxp level of 0 or below, or not a number, switches its
// zone off. (An .fxp key, velocity and root key are the low bytes of their 32-bit fields, as
// the format stores them.) Each such value leaves one level-0 library message naming the map,
// the place (an SFZ line, an .fxp zone record) and the value; after kMaxValueLines lines a map
// only counts, and says how many more it met when it is done.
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
    static constexpr int kMaxValueLines = 20;
    // The SFZ windows of a zone's keys and velocities (all of them within a signed byte).
    static constexpr int kMinKey = -1;
    static constexpr int kMaxKey = 127;
    static constexpr int kMinKeycenter = -127;
    static constexpr int kMinVelocity = 0;
    // The gains a zone may be given: SFZ volume as the format documents it, an .fxp level
    // within a bound no real program reaches.
    static constexpr double kSfzMinVolumeDb = -144.0;
    static constexpr double kSfzMaxVolumeDb = 6.0;
    static constexpr double kFxpMinLevelDb = -144.0;
    static constexpr double kFxpMaxLevelDb = 24.0;

    SampleMapWithZones(const char* path);
    ~SampleMapWithZones() override;

    SampleZone* findZone(int key, int velocity) override;
    bool isValid() const noexcept { return zones != nullptr; }
    int zoneCount() const noexcept;
    // Creates `dumpPath` (through Q6File::open) and writes the zone count, each zone's record as
    // it lies in memory and each zone's sample data; false without zones or when the file cannot
    // be created.
    bool writeZoneDump(const char* dumpPath) const;

    SampleZone* zones = nullptr; // owned

protected:
    // Takes `zone` (with its sample reference); the list is sorted by finishZones.
    void insertZone(SampleZone* zone);
    // Sorts the zones gathered into the list and writes the values' closing log line. Called
    // once, at the end of the constructor.
    void finishZones();
    // True when `value` of `field` (as the file names it) is a finite number within
    // [low, high]; otherwise it is reported as left out.
    bool acceptValue(const char* field, double value, double low, double high);
    // `value` of `field` held within [low, high] (`unit` follows the numbers in the message),
    // reported when it had to be; an infinite value is held at its edge too.
    double heldValue(const char* field, const char* unit, double value, double low, double high);
    // Reports `text` (naming the map and the place being read) within the map's message budget.
    void reportValue(const char* text);
    // The place the next reports name: `kind` ("line", "zone") and its number; null: none.
    void setPlace(const char* kind, int number) noexcept {
        placeKind = kind;
        placeNumber = number;
    }
    // The folder of the map's path, separator included (empty when the path has none).
    const char* folderEnd() const noexcept;
    // Loads an audio file through the cache: the sample with one reference, or null (releasing
    // anything that is not a sample).
    Sample* loadZoneSample(content* cache, const char* samplePath);

private:
    std::vector<SampleZone*> gathered; // owned until finishZones links them
    int valueReports = 0;
    const char* placeKind = nullptr;
    int placeNumber = 0;
};

class SampleMapSFZ : public SampleMapWithZones {
public:
    // Parses `data` (new[], freed here) and loads the zones' samples through `cache`.
    SampleMapSFZ(const char* path, char* data, int size, content* cache);

private:
    struct Record;
    void emit(const Record& record, content* cache);
};

// The path form that last loaded a HALion zone's sample (0 to 3), shared by every map.
extern std::atomic<int> halionPathForm;

class SampleMapHalion : public SampleMapWithZones {
public:
    SampleMapHalion(const char* path, char* data, int size, content* cache);

private:
    void readZone(const uint8_t* record, int length, content* cache);
};

} // namespace Vantor::Q6Z

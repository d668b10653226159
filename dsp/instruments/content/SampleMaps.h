#pragma once
// Vantor::Q6Z sample maps built from multi-sample descriptions: SampleMapSFZ reads ".sfz" text,
// SampleMapFxp the sample zones of ".fxp" program files whose chunk carries the "HaPa" signature.
// Both load every referenced sample through the content cache (audio only: a map naming a map,
// or itself, adds no zone), keep one reference per zone and answer findZone.
//
// Zones are kept sorted by loKey × 128 + loVel, a new zone after those with an equal key, so
// findZone gives the first zone in that order covering the key and velocity. A map is built from
// the whole file's bytes, which it frees: it counts no bytes in the cache's total.
//
// Threading: built on the content cache's thread; findZone reads the zone list from any thread
// once the map is handed out (nothing changes it then).

#include "dsp/instruments/content/Sample.h"

#include <atomic>

namespace Vantor::Q6Z {

class content;

class SampleMapWithZones : public SampleMap {
public:
    SampleMapWithZones(const char* path);
    ~SampleMapWithZones() override;

    SampleZone* findZone(int key, int velocity) override;
    bool isValid() const noexcept { return zones != nullptr; }
    int zoneCount() const noexcept;
    // Writes the zone count, each zone's record as it lies in memory and each zone's sample data;
    // false without zones or when the file cannot be created.
    bool writeZoneDump(const char* dumpPath) const;

    SampleZone* zones = nullptr; // owned

protected:
    // Takes `zone` (with its sample reference) into the sorted list.
    void insertZone(SampleZone* zone);
    // The folder of the map's path, separator included (empty when the path has none).
    const char* folderEnd() const noexcept;
    // Loads an audio file through the cache: the sample with one reference, or null (releasing
    // anything that is not a sample).
    Sample* loadZoneSample(content* cache, const char* samplePath);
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

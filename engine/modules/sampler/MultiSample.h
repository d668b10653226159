#pragma once
// A multisample map: the regions that map notes and velocities to samples, named round-robin
// groups, two crossfade switches and an overall gain. Stored as a ".dvkm" file: the JSON object
//   "r"                    array of region objects (Region.h); required
//   "name"                 read only: the path becomes "multisamples/" + name + ".dvkm"
//   "mspath"               the path (read when "name" is absent)
//   "roundRobins"          object: group name -> integer mode ("None" always present)
//   "crossfadeVelocities", "crossfadeNotes"   booleans (false)
//   "gainDB"               floating-point number; an integer-typed value is ignored (0 dB)
// Integers are written as 64-bit integers and read as their low 32 bits; members of another
// JSON type read as missing; a gain in decibels whose linear gain is not finite is not taken.
// A "name" that already ends in an extension still gets ".dvkm" appended unchanged.
//
// Round-robin modes: 0 none (every region of the group sounds), 1 forward, 2 backward,
// 3 ping-pong, 4 random (RoundRobinState.h). A region with a group carries its position within
// the group, assigned in list order per group from 0 after every change of the list.
//
// Region list protocol: the array is never edited in place. A writer builds a complete new
// array (sharing the regions it keeps), publishes it with an atomic exchange, waits until no
// reader can still walk the old array (Halvern::ReaderHandOver) and only then frees it. Readers
// (the audio thread) walk the array inside a `RegionReader`, which never waits.
//
// A damaged ".dvkm" (text that does not parse, no "r" array, a region that is not an object)
// is refused by `load` as a whole: it answers false and the multisample keeps its regions, its
// samples and its path; the log says which file and why. Regions that cannot play as written
// are read and named in the log (MultiSampleReadReport.h).
//
// Budget: a multisample holds at most kMaxRegions regions; a map with more keeps the first ones
// and says how many it refused, and `addRegion` refuses a region beyond it (a log line).
// 100,000 regions are 780 per key of the MIDI range, far beyond any real map. A load asks the
// content about each sample once, not about each region (RegionLoadCache.h): a map at the budget
// over 64 samples of a folder content loads in about 0.6 s in memory mode and 0.25 s streaming
// (bench/MultiSampleLoadBench.cpp; 4 s and 5 s when every region asked the file system).

//
// Threading: every writer (reading, loading, adding, removing, clearing, the setters) runs on
// the main thread; `RegionReader` runs on any thread, the audio thread included. The release
// flag is a relaxed atomic (region edits rewrite it while notes read it); the other flags and
// the round-robin list are plain values written by the main thread: the sampler reads the list
// on the audio thread only between its own set-ups of the multisample.
// Implementation files: MultiSample.cpp, MultiSampleFile.cpp.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/modules/sampler/Region.h"
#include "framework/core/JsonSerializable.h"
#include "framework/core/ReaderHandOver.h"
#include "framework/core/RelaxedAtomic.h"

namespace Dvk {
class FileSystem;
class ProjectServices;
class SampleFileContent;
} // namespace Dvk

// The multisample and its round-robin list are engine types of their own as well as the
// sampler's: other engine code names them Dvk::MultiSample and Dvk::RoundRobinList.
namespace Dvk {
namespace Sampler {
class MultiSample;
class RoundRobinList;
} // namespace Sampler
using Sampler::MultiSample;
using Sampler::RoundRobinList;
} // namespace Dvk

namespace Dvk::Sampler {

class Engine;

// The round-robin groups of a multisample: group name -> mode.
class RoundRobinList {
public:
    virtual ~RoundRobinList();

    // A new name is added with the mode; "None" already present keeps its mode (and the flag
    // stays); any other present name takes the mode. Every change sets `changed`.
    void set(const std::string& name, int32_t mode);
    // The group's mode; false (and 0) for a group not in the list.
    bool getMode(const std::string& name, int32_t& mode) const noexcept;

    std::map<std::string, int32_t> groups;
    bool changed = false;
};

class MultiSample : public Halvern::Serializable {
public:
    using Halvern::Serializable::setState;
    using RegionArray = std::vector<std::shared_ptr<Region>>;

    static constexpr size_t kMaxRegions = 100000;

    // Walks the current region array; any thread (real-time safe). Keep it for one walk only.
    class RegionReader {
    public:
        explicit RegionReader(const MultiSample& multiSample) noexcept
            : scope(multiSample.readers), array(multiSample.regions.load()) {}
        const RegionArray& regions() const noexcept { return *array; }

    private:
        Halvern::ReaderHandOver::Scope scope;
        const RegionArray* array;
    };

    explicit MultiSample(const ProjectServices* project);
    // One copy of the region; the region's sample path becomes the path.
    MultiSample(const ProjectServices* project, const Region& region);
    ~MultiSample() override;
    MultiSample(const MultiSample&) = delete;
    MultiSample& operator=(const MultiSample&) = delete;

    // `load` of the name in the content's file system, else of "multisamples/" + name. False
    // without a content or file system, or when neither loads.
    bool loadFromExpansion(const SampleFileContent* content, const std::string& name, Engine* engine, bool memoryMode);
    // Reads the ".dvkm" at the path (extension replaced by ".dvkm", backslashes made "/"), takes
    // that path and loads the samples. False for a missing or empty file and for a damaged one
    // (nothing changed then).
    bool load(FileSystem* fileSystem, const std::string& path, Engine* engine, bool memoryMode);
    // Every region loads its sample (memory data or preloaded head).
    void loadSamples(Engine* engine, bool memoryMode);
    // Drops every region's preloaded head when the samples were loaded.
    void releasePreloaded();

    // Appends a copy of the region and loads its sample; false (a log line) with kMaxRegions
    // regions already.
    bool addRegion(const Region& region, Engine* engine, bool memoryMode);
    // Removes one region (an index outside the array changes nothing).
    void removeRegion(size_t index);
    // Puts the region at the index's place (publishing a new array); false outside the array.
    bool replaceRegion(size_t index, std::shared_ptr<Region> region);

    // Setters of a region's ranges; an index outside the array throws std::out_of_range.
    void setRegionNoteRange(size_t index, MIDINote low, MIDINote high);
    void setRegionVelocityRange(size_t index, MIDIVelocity low, MIDIVelocity high);
    void setRegionLowNote(size_t index, MIDINote value);
    void setRegionHighNote(size_t index, MIDINote value);
    void setRegionLowVelocity(size_t index, MIDIVelocity value);
    void setRegionHighVelocity(size_t index, MIDIVelocity value);

    // The path with its extension replaced by ".dvkm"; sets `changed`.
    void setPath(const std::string& newPath);
    // gainDB and gain = e^(x x 0.115129255); a value whose gain is not finite is not taken.
    void setGainDB(float value);
    // Sum over the regions with metadata of bits per sample x channels x frames (bits).
    uint64_t getSampleMemorySize() const;
    // Empties everything (waiting for readers of the old array) and sets `changed`.
    void clear();

    // JSON object of the file format above.
    void getState(picojson::value& value) override;
    // False (regions unchanged) without an "r" array or with a region that is not an object.
    bool setState(const picojson::value& value) override;

    const std::string& getPath() const { return path; }
    const ProjectServices* getProject() const { return project; }
    size_t getNumRegions() const;
    // The region at the index (a shared reference; empty outside the array). Main thread.
    std::shared_ptr<Region> getRegion(size_t index) const;
    // Readers inside the region list now: the ones a region list change waits for before it
    // frees the previous array (diagnostics and tests).
    uint64_t getRegionReaders() const noexcept { return readers.total(); }

    RoundRobinList roundRobins;
    bool changed = false;
    // Read by note voices on the audio thread while script edits of the region list rewrite it.
    Halvern::RelaxedAtomic<bool> hasReleaseRegions{false};
    bool crossfadeVelocities = false;
    bool crossfadeNotes = false;
    bool samplesLoaded = false;
    int32_t samplesPending = 0;
    float gain = 1.0f;
    float gainDB = 0.0f;

private:
    // Publishes the array and frees the previous one after its readers left.
    void publish(RegionArray* next);
    Region& regionAt(size_t index);
    void updateReleaseRegions();
    void assignRoundRobinIndices();
    // The multisample object of a ".dvkm" text when it is one this class reads whole.
    static bool isReadable(const picojson::value& value);

    const ProjectServices* project;
    std::string path;
    std::atomic<RegionArray*> regions;
    mutable Halvern::ReaderHandOver readers;
};

} // namespace Dvk::Sampler

#pragma once
// One entry of a multisample: a sample, the key and velocity ranges that trigger it, and how to
// play it (transposition, fine tune, gain, pan, start and end frames or slices, loop, root key,
// reverse, round-robin group, trigger kind, exclusive group).
//
// JSON (one object per region inside a multisample's "r" array; the writer sets every key, the
// JSON text lists them sorted):
//   "l" "L" low/high note, "v" "V" low/high velocity   integer, read as its low 8 bits; missing 0
//   "t" transpose, "f" fine tune (cents)                integer; missing 0
//   "dB" gain in decibels                              floating-point; older files: integer "d"
//   "c" pan 0..100 (50)  "li" loop index (-1)  "rk" root key (-1: none, and "t" is negated)
//   "S" "E" start/end frame  "SS" "SE" start/end slice  "g" trigger  "x" exclusive group
//   "rr" round-robin group ("None")  "P" sample path (older files: "p", below "samples/")
//   "i" reverse
// Integers are read as their low 32 bits; "c", "g" and "x" are written from their unsigned
// 32-bit value. A transpose beyond ±127 semitones is held there, a root key outside -1..127 reads
// as -1, and `heldOnRead` records that. A member of another JSON type reads as missing. A gain in decibels whose linear
// gain is not finite is not taken (the gain stays at 0 dB). A number with a fraction where an
// integer belongs counts (truncated toward zero), and so does an integer "dB" (hand-written
// files; this format always writes a fraction).
//
// Sample paths: "<" + four-character content name + ">:" + path names the content that holds
// the sample (the seven characters of the prefix are dropped unchecked, and a shorter path
// keeps nothing); any other path is relative to the region's content. The prefix is never
// written back.
//
// Triggers: 0 plays on note-on, 1 on release; the sampler's 2 (first note) and 3 (legato) are
// stored and written like them.
//
// Threading: regions are shared between a multisample's region arrays. The main thread reads,
// writes, loads and edits them; the audio thread reads ranges, settings and the shared sample
// data under the multisample's reader protocol. The plain fields are written only on the main
// thread (edits of a region that voices play show at the next note). The shared sample data
// and preloaded head are exchanged through an atomic pointer with a reader hand-over of the
// region's own, so the audio thread's copies (`getSampleData`, `getPreloadedHead`) never race
// with their replacement on the main thread; the round-robin index, reassigned while arrays are
// in use, is a relaxed atomic.
// Implementation files: Region.cpp, RegionJson.cpp, RegionSamples.cpp.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/modules/sampledata/InMemorySampleData.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampledata/SamplePreloader.h"
#include "framework/core/JsonSerializable.h"
#include "framework/core/ReaderHandOver.h"
#include "framework/core/RelaxedAtomic.h"

namespace Dvk {
class ProjectServices;
class SampleFileContent;
} // namespace Dvk

// Other engine code names the region Dvk::Region.
namespace Dvk {
namespace Sampler {
class Region;
} // namespace Sampler
using Sampler::Region;
} // namespace Dvk

namespace Dvk::Sampler {

class Engine;
class RegionLoadCache;

class Region : public Halvern::Serializable {
public:
    using Halvern::Serializable::setState;

    // Frames a reversed region's preloaded head reaches back from its end.
    static constexpr int32_t kPreloadFrames = 8192;
    // The transpose a region keeps: a key 127 semitones away is beyond the MIDI range, and a
    // value at the integer limits made the pitch infinite or 0 (a stuck voice).
    static constexpr int32_t kMaxTranspose = 127;
    // Bits of `heldOnRead`.
    static constexpr uint8_t kTransposeHeld = 1;  // "t" beyond ±kMaxTranspose, held there
    static constexpr uint8_t kRootKeyHeld = 2;    // "rk" outside -1..127, read as -1 (none)
    // Linear gain = e^(dB x this), that is 10^(dB / 20).
    static constexpr float kDecibelsToExponent = 0.115129255f;

    explicit Region(SampleFileContent* content = nullptr);
    Region(MIDINote lowNote, MIDINote highNote, MIDIVelocity lowVelocity, MIDIVelocity highVelocity,
           SampleFileContent* content);
    // Defaults, then assignment (no sample data, no preloaded head, round-robin index 0).
    Region(const Region& other);
    // Copies everything except the sample data, the preloaded head and the round-robin index;
    // start, end and reverse go through their setters; marks `modified`.
    Region& operator=(const Region& other);
    ~Region() override;

    // --- JSON ---
    void getState(picojson::value& value) override;
    // False (nothing changed) for a value that is not an object. Clears `modified`.
    bool setState(const picojson::value& value) override;

    // --- sample ---
    // Stores the path, splitting off a "<name>:" prefix: the content becomes the project's
    // content of that name, else its first content (none without a project or contents). A
    // non-empty path sets `needsReload`; with a project the metadata is looked up (created).
    void setSamplePath(const std::string& path, const ProjectServices* project);
    // The content named `contentName` (else the project's first), and the metadata of the path
    // (through `cache` when the region is one of a map being loaded).
    void resolve(const ProjectServices* project, RegionLoadCache* cache = nullptr);
    // Loads the sample: memory mode takes the shared decoded data (decoded by the loader thread
    // for `engine` when the project loads samples in background), streaming mode the preloaded
    // head from `getPreloadStart`. A 0..0 play range becomes 0..frames. `cache` (one load of a
    // map) answers the metadata and the heads of samples that other regions opened. Main thread.
    void loadSample(const ProjectServices* project, Engine* engine, bool memoryMode, RegionLoadCache* cache = nullptr);
    // Drops the preloaded head (main thread).
    void releasePreloadedHead();

    // The shared sample data and preloaded head (empty when none). Any thread; real-time safe
    // (the caller must not drop the last reference on the audio thread: the region keeps one).
    InMemorySampleData::Ptr getSampleData() const noexcept;
    SamplePreloader::Ptr getPreloadedHead() const noexcept;
    // Installs new shared data or a head (main thread); the previous one is released after the
    // readers that could be copying it have left.
    void setSampleData(InMemorySampleData::Ptr data);
    void setPreloadedHead(SamplePreloader::Ptr head);

    // --- setters (main thread) ---
    void setStart(int32_t value);
    void setEnd(int32_t value);
    void setReverse(bool value);
    void setGainDB(float value);
    void setNoteRange(MIDINote low, MIDINote high);
    void setVelocityRange(MIDIVelocity low, MIDIVelocity high);
    void setLowNote(MIDINote value);
    void setHighNote(MIDINote value);
    void setLowVelocity(MIDIVelocity value);
    void setHighVelocity(MIDIVelocity value);

    // --- script properties ---
    // "sample" (read only).
    const std::string& scriptGetSample() const { return samplePath; }
    // "reverse": what setReverse does, and the region is marked modified even when unchanged.
    // A region handed to scripts by a sampler is edited through it (Engine::editRegion), so the
    // change never races a note start.
    bool scriptGetReverse() const { return reverse; }
    void scriptSetReverse(bool value);
    // The sampler that handed the region to scripts (main thread); none otherwise.
    Engine* scriptOwner = nullptr;

    // --- queries (any thread) ---
    // The frame where the preloaded head begins: reversed end - 8192 (0 below), else start.
    int32_t getPreloadStart() const noexcept;
    bool contains(int32_t note, int32_t velocity) const noexcept;
    // Partial overlap with strict inequalities; nested, equal or touching ranges do not cross.
    bool noteRangesCross(const Region& other) const noexcept;
    bool velocityRangesCross(const Region& other) const noexcept;
    bool hasRoundRobinGroup() const noexcept;
    // The frames to play: slices of sliced metadata, else start..end; end clamped to the
    // sample's frames and to at least the start. Null metadata: start..max(end, start).
    void getPlayRange(const SampleMetaData* metadata, int32_t& outStart, int32_t& outEnd) const noexcept;

    SampleMetaData* getMetaData() const { return metaData; }
    bool isMetaDataModified() const { return metaData != nullptr && metaData->modified; }
    // Writes the metadata's ".dvks" into the region's content; false without either.
    bool saveMetaData();

    int32_t getRoundRobinIndex() const noexcept { return roundRobinIndex.load(); }
    void setRoundRobinIndex(int32_t index) noexcept { roundRobinIndex.store(index); }
    SampleFileContent* getContent() const { return expansion; }
    static float gainOfDecibels(float db);

    // Fields (see the file comment); read them, change them through the setters.
    bool needsReload = true;
    MIDINote lowNote{0};
    MIDINote highNote{127};
    MIDIVelocity lowVelocity{0};
    MIDIVelocity highVelocity{127};
    int32_t transpose = 0;
    int32_t fineTune = 0;
    float gainDB = 0.0f;
    float gain = 1.0f;
    int32_t pan = 50;
    int32_t loopIndex = -1;
    int32_t rootKey = -1;
    int32_t start = 0;
    int32_t end = 0;
    int32_t startSlice = 0;
    int32_t endSlice = 0;
    int32_t trigger = 0;
    std::string roundRobinGroup;
    std::string expansionName;
    SampleFileContent* expansion = nullptr;
    SampleMetaData* metaData = nullptr;
    int32_t exclusiveGroup = 0;
    std::string samplePath;
    bool reverse = false;
    bool modified = false;
    // What the last setState held to the usable range (the bits above); the map's reader says
    // so (MultiSampleReadReport.h).
    uint8_t heldOnRead = 0;

private:
    // The shared data of a region, replaced as a whole.
    struct SharedSample {
        SamplePreloader::Ptr head;
        InMemorySampleData::Ptr data;
    };
    void publish(SharedSample* next);

    Halvern::RelaxedAtomic<int32_t> roundRobinIndex{0};
    std::atomic<SharedSample*> shared{nullptr};
    Halvern::ReaderHandOver sharedReaders;
};

} // namespace Dvk::Sampler

#pragma once
// The description of one sample: where its frames are stored and how they are encoded, its
// root key and tuning, gain, loops, slices and peak level, and the content it belongs to.
//
// Inside a content a sample is a pair of files in "samples/": a ".dvks" file holding this
// metadata as JSON (written text-identically by the system's JSON writer), and the frames, in a
// ".dvkr" raw-frames file (see SampleFile.h) or in a FLAC file. Outside contents, metadata is
// built from WAV or FLAC files. Metadata objects are shared process-wide by path through
// `SampleMetaDataRegistry`, which owns every object that the lookups below create.
//
// Stored values are kept as read (so a ".dvks" text round-trips); readers of frames validate the
// sizes (`hasUsableLayout`) before they size a buffer from them.
//
// Threading: metadata objects have no lock. They are built and changed on the main thread and
// read by players (audio thread) and the sample loader thread; users must not change an object
// while voices play it (a changed root key is picked up at the next note).

#include <picojson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/JsonSerializable.h"
#include "framework/core/RelaxedAtomic.h"

namespace Dvk {

class FileSystem;
class SampleFileContent;
class WavReader;

// A MIDI note number (also used by regions); `set` keeps it in 0..127.
struct MIDINote {
    int32_t value = 0;
    MIDINote() = default;
    explicit MIDINote(int32_t v) : value(v) {}
    void set(int32_t v) { value = v < 0 ? 0 : v > 127 ? 127 : v; }
    static bool isValid(int32_t v) { return static_cast<uint32_t>(v) < 128u; }
    operator int32_t() const { return value; }
};

struct MIDIVelocity {
    int32_t value = 0;
    MIDIVelocity() = default;
    explicit MIDIVelocity(int32_t v) : value(v) {}
    void set(int32_t v) { value = v < 0 ? 0 : v > 127 ? 127 : v; }
    static bool isValid(int32_t v) { return static_cast<uint32_t>(v) < 128u; }
    operator int32_t() const { return value; }
};

// The absence of a note in the sampler.
extern const MIDINote kNoMIDINote;

class SampleMetaData : public Halvern::Serializable {
public:
    using Halvern::Serializable::setState;

    // `format` of FLAC samples: "flac" with its first character in the most significant byte.
    static constexpr uint32_t kFormatFlac = 0x666C6163u;
    static constexpr uint32_t kFormatPcm = 1;
    static constexpr uint32_t kFormatFloat = 3;
    static constexpr int32_t kMaxCrossfade = 2048;
    // Readers of frames accept at most this many channels.
    static constexpr uint32_t kMaxChannels = 64;
    // The frame mask's two constants (see `deriveScrambleWord`); writer and reader share them.
    static constexpr uint32_t kMaskConstantA = 0x5BD1E995u;
    static constexpr uint32_t kMaskConstantB = 0x27D4EB2Fu;

    class LoopDefinition : public Halvern::Serializable {
    public:
        using Halvern::Serializable::setState;
        LoopDefinition() = default;
        LoopDefinition(int32_t s, int32_t l, int32_t x = 0, uint32_t m = 0, int32_t d = 0)
            : start(s), length(l), crossfade(x), mode(m), valueD(d) {}
        // "d", "l", "m", "s", "x".
        void getState(picojson::value& value) override;
        // Needs "s", "l" and "x" as JSON integers; a crossfade above 2048 is stored as 2048.
        bool setState(const picojson::value& value) override;

        int32_t start = 0;
        int32_t length = 0;
        int32_t crossfade = 0;
        uint32_t mode = 0;
        int32_t valueD = 0;
    };

    class SlicedLoopDefinition : public Halvern::Serializable {
    public:
        using Halvern::Serializable::setState;
        SlicedLoopDefinition() = default;
        SlicedLoopDefinition(int32_t i, int32_t n, int32_t x = 0, uint32_t m = 0, int32_t d = 0)
            : firstSlice(i), sliceCount(n), crossfade(x), mode(m), valueD(d) {}
        // "d", "i", "m", "n", "x".
        void getState(picojson::value& value) override;
        // Needs "i", "n" and "x" as JSON integers; a crossfade above 2048 is stored as 2048.
        bool setState(const picojson::value& value) override;

        int32_t firstSlice = 0;
        int32_t sliceCount = 0;
        int32_t crossfade = 0;
        uint32_t mode = 0;
        int32_t valueD = 0;
    };

    // Defaults; the content's name and master key are copied (the content is not kept).
    explicit SampleMetaData(const SampleFileContent* content = nullptr);
    SampleMetaData(const SampleMetaData&) = default;
    SampleMetaData& operator=(const SampleMetaData&) = default;

    // --- lookups and builders (the results are owned by the registry) ---

    // The object registered under the content's resolved path (the path itself without a
    // content). When there is none and `create` is set, a new object loaded with
    // `loadFromExpansion`; it is registered only when loading succeeded (the registry keeps
    // the others alive too, unkeyed). Without a content nothing is created.
    static SampleMetaData* getMetaDataForPath(const SampleFileContent* content, const std::string& path,
                                              bool create);
    // The object registered under `path`, else one built from `reader` (or, without a reader,
    // from the WAV file at `path` in the content's file system), named after the file and
    // registered under `path`. Null when the file does not open.
    static SampleMetaData* getMetaDataForWavFile(const SampleFileContent* content, const std::string& path,
                                                 bool ignoreLoops = false, WavReader* reader = nullptr);
    // The object registered under `path`, else one built from the stream information of the FLAC
    // file at `path` in the content's file system. Null when it does not open as FLAC.
    static SampleMetaData* getMetaDataForFlacFile(const SampleFileContent* content, const std::string& path);
    // A new, unregistered object from an open reader; null when the reader holds no file.
    // Leaves the reader at the frame where it was.
    static std::unique_ptr<SampleMetaData> getMetadataFromWavReader(WavReader& reader,
                                                                    const SampleFileContent* content,
                                                                    bool ignoreLoops);

    // --- files ---

    // Reads the ".dvks" file of `path` (resolved in the content) and its "2" sidecar.
    bool loadFromExpansion(const SampleFileContent* content, const std::string& path);
    // Writes the ".dvks" text to getQualifiedPath(false); clears `modified`.
    bool saveToExpansion(FileSystem* fileSystem);
    // Moves the object to `key` in the registry and sets `path`.
    void setPath(const std::string& newPath, const std::string& key);
    // `path` with a final ".dvkr" replaced by ".dvks"; "<name>:" in front when asked and named.
    std::string getQualifiedPath(bool withExpansion) const;
    bool isExpansionReference() const;
    SampleFileContent* findExpansion(const std::vector<SampleFileContent*>& contents) const;

    // --- JSON ---
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void readLoops(const picojson::value& value);

    // --- loops and slices ---
    void addLoop(const LoopDefinition& loop);
    void addSlicedLoop(const SlicedLoopDefinition& loop);
    int findOrAddLoop(const LoopDefinition& loop);
    int getNumLoops() const;
    const LoopDefinition* getLoop(int index) const;
    // (start frame, end frame) of loop `index` (plain or sliced as `sliced` says).
    std::pair<int32_t, int32_t> getLoopRange(int index) const;
    int32_t getLoopStart(int index) const;
    int32_t getLoopLength(int index) const;
    int32_t getLoopCrossfade(int index) const;
    uint32_t getLoopMode(int index) const;
    int32_t getSlicedLoopCrossfade(int index) const;
    uint32_t getSlicedLoopMode(int index) const;
    void setLoopCrossfade(int index, int32_t value);
    void setLoopMode(int index, uint32_t value);
    void setSlicedLoopCrossfade(int index, int32_t value);
    void setSlicedLoopMode(int index, uint32_t value);
    // Moves `position` to the nearest slice start (or to `frames` when allowed and closer);
    // returns the slice number (the number of slices for the end).
    int snapToSlice(int32_t& position, bool allowEnd) const;

    void setGainDb(float db);
    // 0 when `scrambleWord` is 0, else `scrambleWord` XOR `expansionWord`.
    uint32_t getScrambleMask() const { return scrambleWord == 0 ? 0 : scrambleWord ^ expansionWord; }
    // 0 for seed 0, else seed x (seed ^ A) x (seed ^ B) modulo 2^32.
    static uint32_t deriveScrambleWord(uint32_t seed);

    // True when channels (1..kMaxChannels), frames (>= 0) and the sample encoding are ones the
    // frame readers can size buffers from: raw frames of 8, 16, 24 or 32 bits (float: 32), or a
    // FLAC file.
    bool hasUsableLayout() const;
    // The bytes of one stored raw sample (bitsPerSample / 8), 0 when not usable.
    uint32_t rawBytesPerSample() const;
    // Why the frames cannot play as described (channels outside 1..kMaxChannels, a negative
    // frame count, raw frames of an encoding the raw reader does not take, a sample rate of 0,
    // which plays as 44100 Hz),
    // for the log line of the description's reader; empty when they can.
    std::string describeLayoutProblem() const;

    MIDINote rootNote{60};
    uint32_t format = kFormatPcm;
    uint32_t sampleRate = 44100;
    uint32_t bitsPerSample = 16;
    uint32_t altBitsPerSample = 16;
    uint32_t channels = 1;
    int32_t frames = 0;
    std::vector<LoopDefinition> loops;
    std::vector<SlicedLoopDefinition> slicedLoops;
    int32_t tuneCents = 0;
    float gainDb = 0.0f;
    float gain = 1.0f;
    int32_t valueB = 1;
    bool sliced = false;
    std::vector<int32_t> slices;
    std::string name;
    std::string path;
    float peak = 0.0f;
    bool normalize = false;
    uint32_t scrambleSeed = 0;
    uint32_t scrambleWord = 0;
    uint32_t expansionWord = 0;
    bool modified = false;
    std::string expansionName;
    // Set when a reader of the frames told the log that they cannot play as described (more
    // than memory holds; a streamed frames file gone or ending early): said once per sample,
    // not once per region or note.
    mutable Halvern::RelaxedAtomic<bool> framesProblemTold{false};
    // Set once a streamed sample's frames were all read at load (its first preloaded head reads
    // them through) and what was repaired in them, if anything, was told: once per sample.
    mutable Halvern::RelaxedAtomic<bool> repairsCounted{false};
};

// X with its file name replaced by Y: the last element of X goes (a trailing "/" stays) and Y
// is appended, with a "/" between them when needed; a Y that begins at the root replaces X.
std::string replaceFileName(const std::string& x, const std::string& y);
// The last element of a path ("/" separated).
std::string pathFileName(const std::string& path);
// The last element without its extension.
std::string pathStem(const std::string& path);

} // namespace Dvk

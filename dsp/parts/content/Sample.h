#pragma once
// Vantor::Q6Z::Sample: the content item holding one decoded audio file (format, frames, loop,
// tuning, tempo, slices) and a list of attached analysis records (Sample::Metadata). Every
// sample is also the simplest SampleMap: one zone over all keys and velocities, so players of
// sample maps play a single sample the same way.
//
// `data` holds `channels` × `frames` interleaved values: 16-bit integers (`storedBits` 16) or
// 32-bit floats (`storedBits` 32). `size` is the byte size as read; the in-place conversions
// leave it as it is (it is what the cache counted).
//
// Threading: built and converted on the loading thread; once handed out, players read the
// frames and fields from any thread and nothing changes them.

#include "dsp/parts/content/Q6ContentItem.h"

#include <cstdint>

namespace Vantor::Q6Z {

class Sample;

// One zone of a sample map: which sample plays over which key and velocity range.
struct SampleZone {
    Sample* sample = nullptr; // one reference held by the map
    int rootKey = 60;         // 0 = no key tracking
    float tune = 0.0f;        // semitones
    float gain = 1.0f;
    int reserved = 0;
    int8_t loKey = 0, hiKey = 127, loVel = 0, hiVel = 127;
    SampleZone* next = nullptr;
};

class SampleMap : public Q6ContentItem {
public:
    using Q6ContentItem::Q6ContentItem;
    // The zone for `key` and `velocity`, null when none covers them.
    virtual SampleZone* findZone(int key, int velocity) = 0;
};

class Sample : public SampleMap {
public:
    // An analysis record attached to a sample. Entries own their successors; the list is freed
    // without recursion, however long it is.
    class Metadata {
    public:
        Metadata(int key_, Metadata* next_) noexcept : key(key_), next(next_) {}
        virtual ~Metadata();
        Metadata(const Metadata&) = delete;
        Metadata& operator=(const Metadata&) = delete;
        // What to store of the record: writes its key and size; null (size 0) for nothing.
        virtual const void* serialize(int* keyOut, int* sizeOut) const;

        int key;
        Metadata* next;
    };

    struct Slice {
        int frame = 0;
        float beat = 0.0f;
    };

    Sample(const char* path, char* data, int size, ContentItemOwner* owner);
    ~Sample() override;

    SampleZone* findZone(int, int) override { return &zone; }

    Metadata* findMetadata(int key) const noexcept;
    // Attaches a stored record: "PitA" (pitch analysis, when none is attached and its length fits
    // the frames) and "B3ta" (tempo, when none is set). Others are ignored.
    void addMetadata(int key, int size, const void* data, bool swap);
    // Replaces *text (new[], owned by the caller) by a one-line description of the format.
    void describe(char** text) const;

    void convertToFloat();
    bool toMono();
    void resample(float newRate);
    void truncate(float maxSeconds, float fadeSeconds);
    bool saveAsWav(const char* path, bool rememberPath, bool floatAs24);

    // Replaces the payload (new[]); `size` is left as it is.
    void replaceData(char* newData) noexcept;

    float sampleRate = 44100.0f;
    int channels = 0;
    int frames = 0;
    int8_t storedBits = 0;
    uint8_t fileBits = 0;
    int truncatedFrames = 0;
    int loopEnd = 0;
    int loopLength = 0;
    float loopFraction = 0.0f;
    int reserved = 0;
    int rootKey = 60;
    float fineTune = 0.0f;
    float bpm = 0.0f;
    int sliceCount = 0;
    Slice* slices = nullptr; // sliceCount + 1 entries (owned)
    bool hasMinf = false;
    uint8_t* privateChunk = nullptr; // owned
    int privateChunkSize = 0;
    Metadata* metadata = nullptr; // owned
    SampleZone zone;
};

} // namespace Vantor::Q6Z

#pragma once
// Positioned readers of one sample's frames with an optional start and end, an optional
// crossfaded loop and reverse reading (the zero-crossing search that moves frame positions
// onto nearby crossings is in SampleDataSourceZeroCrossing.h).
//
// `SampleDataSource` is the base; the concrete sources are `WavDataSource` (a WAV file read
// directly), `RawDataSource` (a `SampleFile` of a content: raw ".dvkr" frames, FLAC or WAV) and
// `InMemoryDataSource` (shared `InMemorySampleData`). The disk streamer fills its ring buffers
// with `readInChunks`, the memory voices hold in-memory sources, and the convolver loads
// impulse responses with `readStereo` and `readPadded`.
//
// Positions: `position` is the next frame to read and never goes below 0 (seeks to a negative
// frame are held at 0). The loop runs from `loopStart` to `loopEnd` inclusive; a loop length
// (loopEnd - loopStart + 1) of 0 or less means no loop. `end` 0 means no limit; a forward read
// at or past a set `end` reads nothing (the request is zeroed).
//
// Loop crossfade: the last `crossfade` + 1 frames of the loop (loopEnd - crossfade .. loopEnd)
// are mixed with their partners one loop length earlier (loopEnd's partner is loopStart), with
// weight t = 0 .. 1 across the zone, equal power (type 0) or linear (type 1); other types leave
// the frames unmixed. A crossfade longer than loopEnd frames is never applied, and frames whose
// partner would lie before frame 0 (a crossfade longer than the loop start) are left unmixed.
// The partners are read into a scratch buffer that `selectLoop` / `setLoop` size; reads never
// allocate.
//
// Reverse reading returns the frames before `position` (down to `start`) last frame first,
// each frame's channels kept in order. Through a loop it plays as the memory region voices play
// a reversed loop, so that a streamed reversed loop sounds like a memory one frame for frame:
// the loop crossfade there is `getReverseLoopCrossfade` frames long (half the crossfade, as the
// memory voices take it) at the bottom of the loop, where frame q (from the loop start on)
// blends toward frame q + jump with weight (loop start + length - q) / length, linear for type 1
// and equal power otherwise; below the loop start reading goes on from frame loop start + jump
// - 1, jump = loop end - loop start - length (at least 1). Without a crossfade that is the frame
// before the loop end.
//
// Threading: a source belongs to one reader at a time (the disk streamer thread, the audio
// thread for memory voices, or the main thread); it takes no locks. Opening, `selectLoop` and
// `setLoop` allocate and belong on a non-audio thread; `read`, `readFrames` and `seek` of an
// in-memory source are real-time safe.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/modules/sampledata/InMemorySampleData.h"
#include "engine/modules/sampledata/SampleFile.h"

namespace Dvk {

class FileSystem;
class SampleFileContent;
class SampleMetaData;
class WavReader;

class SampleDataSource {
public:
    // Equal-power and linear loop crossfades (the loop's `mode` word).
    enum CrossfadeType : int32_t { EqualPower = 0, Linear = 1 };

    SampleDataSource() = default;
    virtual ~SampleDataSource();
    SampleDataSource(const SampleDataSource&) = delete;
    SampleDataSource& operator=(const SampleDataSource&) = delete;

    // Opens the sample at `path` of the content; true when it can be read.
    virtual bool open(const SampleFileContent* content, const std::string& path) = 0;
    // Opens the sample described by `metaData` in the content.
    virtual bool openMetaData(const SampleFileContent* content, SampleMetaData* metaData) = 0;
    // Reads from shared decoded data; only the in-memory source accepts it.
    virtual bool openData(const InMemorySampleData::Ptr& data);
    // Opens the stream of a file-backed source; true for sources without one.
    virtual bool openStream() = 0;
    // Moves to a frame (held at 0 and above).
    virtual void seek(int64_t frame) = 0;
    // Moves by a signed number of frames (held at 0 and above).
    virtual void seekRelative(int64_t delta) = 0;

    // The metadata's values, else the defaults 44100 Hz, 1 channel, 0 frames (a stated rate of
    // 0 gives 44100 Hz too).
    virtual float getSampleRate() const;
    virtual int getNumChannels() const;
    virtual int getNumFrames() const;
    // `rootKeyOverride` unless -1, else the metadata's root note, else 0.
    virtual int getRootNote() const;
    virtual int getFineTune() const;
    virtual float getPeak() const;
    virtual bool getNormalize() const;
    // Chooses loop `index` of the metadata (-1: no loop), its crossfade and crossfade type; the
    // loop end is held below `end` (below the sample's end when `end` lies past it; with `end`
    // 0 every loop is cleared), and a loop ending before `start` is cleared.
    virtual void selectLoop(int index);
    // `selectLoop` without sizing the crossfade scratch buffer: real-time safe, for readers that
    // take the loop points only (the memory region voices) and never call `read`.
    void selectLoopPoints(int index) noexcept;
    virtual void close();
    virtual const SampleMetaData* getMetaData() const = 0;
    // The raw read: up to `count` interleaved frames from `position` on, no loop, no reverse, no
    // limit by `end`; advances by the frames read and returns them.
    virtual int64_t readFrames(float* destination, int64_t count) = 0;

    // The full read with reverse, loop and crossfade; the rest of the request is zeroed.
    // Returns the frames read from the source.
    int64_t read(float* destination, int64_t count);
    // `read` in pieces of at most `chunk` frames (0: one piece), yielding the processor between
    // pieces; stops after a short piece (the rest zeroed).
    int64_t readInChunks(float* destination, int64_t count, int64_t chunk);
    // `count` frames of a two-channel source, raw (`readFrames`) or with `read`, split into two
    // arrays; entries beyond the frames read are not written. 0 for other channel counts.
    int64_t readStereo(float* left, float* right, int64_t count, bool raw);
    // `readFrames`, then zero the rest of the request.
    int64_t readPadded(float* destination, int64_t count);

    // Sets a loop directly: frames first..last inclusive, crossfade length and type; sizes the
    // crossfade scratch buffer for the source's channels.
    void setLoop(int32_t first, int32_t last, int32_t crossfadeFrames, int32_t type);
    void clearLoop() { setLoop(0, -1, 0, 0); }
    // `setLoop` without sizing the scratch buffer (real-time safe).
    void setLoopPoints(int32_t first, int32_t last, int32_t crossfadeFrames, int32_t type) noexcept;

    uint64_t getPosition() const { return position; }
    int32_t getLoopStart() const { return loopStart; }
    int32_t getLoopEnd() const { return loopEnd; }
    int32_t getStart() const { return start; }
    void setStart(int32_t frame) { start = frame; }
    int32_t getEnd() const { return end; }
    void setEnd(int32_t frame) { end = frame; }
    int32_t getCrossfade() const { return crossfade; }
    int32_t getCrossfadeType() const { return crossfadeType; }
    // The length of the crossfade that reversed reading applies at the loop start (0 without a
    // loop or a crossfade): trunc(crossfade / (loopEnd - loopStart) x 0.5 x (loopEnd - first))
    // with first = max(loopStart, start), at most loopEnd - first - 1 (the memory voices' rule).
    int32_t getReverseLoopCrossfade() const noexcept;
    bool isReverse() const { return reverse; }
    void setReverse(bool value) { reverse = value; }
    int32_t getRootKeyOverride() const { return rootKeyOverride; }
    void setRootKeyOverride(int32_t note) { rootKeyOverride = note; }

protected:
    // Zeroes frames [from, count) of an interleaved buffer of the source's channels.
    void zeroRest(float* destination, int64_t from, int64_t count) const;
    // The frames that a forward read from `position` may take before `end` (count when unset).
    int64_t limitToEnd(int64_t count) const;
    static int64_t heldAtZero(int64_t frame) { return frame < 0 ? 0 : frame; }

    uint64_t position = 0;
    int32_t loopStart = 0;
    int32_t loopEnd = -1;
    int32_t start = 0;
    int32_t end = 0;
    int32_t crossfade = 0;
    int32_t crossfadeType = 0;
    bool reverse = false;
    int32_t rootKeyOverride = -1;

private:
    int64_t readReverse(float* destination, int64_t count);
    // Up to `count` frames before `position`, down to `lowest`, last frame first; leaves the
    // position at the lowest frame read.
    int64_t readBackwards(float* destination, int64_t count, int64_t lowest);
    int64_t readLooped(float* destination, int64_t count, int64_t loopLength);
    // Mixes the crossfade zone into the `written` frames that end at the current position.
    void applyCrossfadeTail(float* written, int64_t frames);
    // Mixes the reversed loop's crossfade zone (frames first .. first + length - 1) into the
    // `written` frames, which hold the frames from the current position on, last frame first.
    void applyReverseCrossfade(float* written, int64_t frames, int64_t first, int64_t length);
    void sizeScratch();

    std::vector<float> scratch;
};

// A WAV file of the host file system read directly (the content is not used), or any WAV
// reader handed over with `openReader` (for example one over a file system's handle).
// Opening leaves `start` and `end` as they are.
class WavDataSource : public SampleDataSource {
public:
    WavDataSource();
    ~WavDataSource() override;

    bool open(const SampleFileContent* content, const std::string& path) override;
    bool openMetaData(const SampleFileContent* content, SampleMetaData* metaData) override;
    // Takes a reader; true when it holds a readable file.
    bool openReader(std::unique_ptr<WavReader> reader);
    bool openStream() override { return true; }
    void seek(int64_t frame) override;
    void seekRelative(int64_t delta) override;
    float getSampleRate() const override;
    // The reader's channels, else 2.
    int getNumChannels() const override;
    int getNumFrames() const override;
    // WAV sources have no loops to select.
    void selectLoop(int) override {}
    const SampleMetaData* getMetaData() const override { return nullptr; }
    int64_t readFrames(float* destination, int64_t count) override;

private:
    std::unique_ptr<WavReader> reader;
};

// A sample of a content read through a `SampleFile` in the content's file system (not owned;
// it must outlive the source): the same checked reader as the in-memory decoding, so a
// streamed sample gives the frames a decoded one holds.
class RawDataSource : public SampleDataSource {
public:
    RawDataSource();
    ~RawDataSource() override;

    bool open(const SampleFileContent* content, const std::string& path) override;
    bool openMetaData(const SampleFileContent* content, SampleMetaData* metaData) override;
    // False without metadata or file system, or when the frames file does not open.
    bool openStream() override;
    void seek(int64_t frame) override;
    void seekRelative(int64_t delta) override;
    void close() override;
    const SampleMetaData* getMetaData() const override { return file.getMetaData(); }
    int64_t readFrames(float* destination, int64_t count) override;

    SampleFile& getSampleFile() { return file; }

private:
    SampleFile file;
    FileSystem* fileSystem = nullptr;
};

// Shared decoded data, read as interleaved frames. Data that is not loaded yet (still queued
// on the background loader) reads as nothing, and reads never go past the sample's frames.
class InMemoryDataSource : public SampleDataSource {
public:
    InMemoryDataSource();
    ~InMemoryDataSource() override;

    // Takes the registry's data for the metadata (decoding it now when needed).
    bool open(const SampleFileContent* content, const std::string& path) override;
    bool openMetaData(const SampleFileContent* content, SampleMetaData* metaData) override;
    bool openData(const InMemorySampleData::Ptr& data) override;
    bool openStream() override { return true; }
    void seek(int64_t frame) override { position = static_cast<uint64_t>(heldAtZero(frame)); }
    void seekRelative(int64_t delta) override;
    void close() override;
    const SampleMetaData* getMetaData() const override;
    int64_t readFrames(float* destination, int64_t count) override;

    const InMemorySampleData::Ptr& getData() const { return data; }

private:
    bool takeData(InMemorySampleData::Ptr newData);

    InMemorySampleData::Ptr data;
};

} // namespace Dvk

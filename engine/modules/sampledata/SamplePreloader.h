#pragma once
// The heads of streamed samples, kept in memory so that a streaming voice sounds at once: up to
// 8192 frames from the frame where playback starts, as interleaved 32-bit floats.
//
// Heads are shared process-wide per (sample metadata, start frame). A multisample region
// creates or joins its head when it loads its sample for streaming and keeps the reference; a
// streaming voice looks the head up when it starts and primes its stream buffer from it. A head
// lives as long as someone holds it; when the last holder lets go its deleter removes the
// table entry and frees it.
//
// Threading (the table's rule, chosen here):
// - One mutex guards the table. Creation, insertion and removal take it on the loading thread
//   (main thread) and in the deleter (whatever thread drops the last reference).
// - `findPreloadedData` only tries the mutex (never waits) and takes no allocation, so voices
//   may call it on the audio thread; when the table is busy at that instant it answers "no
//   head" and the voice starts without preloaded frames, as it does for a missing head.
// - The audio thread must not drop the last reference to a head (that frees memory): the
//   region that loaded the head holds it for as long as voices may play the region.
// - A head's frames are written only while it is built, before any reference is handed out.
// - A head is built (the file read) outside the mutex; a head built twice concurrently for one
//   key gives way to the one stored first.
// - The deleter removes the key's entry only when it no longer refers to a live head, so a
//   head built for the key in the meantime stays findable.
// - The table is a singleton created on first use and deleted by the global cleanup list;
//   heads that outlive it are freed without creating it again.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Dvk {

class SampleFile;
class SampleMetaData;

class SamplePreloader {
public:
    // Frames a head holds at most.
    static constexpr int64_t kHeadFrames = 8192;

    class PreloadedData {
    public:
        // Removes the table entry of the head's key (unless it refers to a live head), then
        // deletes the head.
        struct Deleter {
            void operator()(PreloadedData* head) const;
        };

        // Reads min(sample frames, 8192) frames from `startFrame` on (missing frames are 0.0),
        // then reads the rest of the file through to its end. The first head of a sample also
        // reads the frames before `startFrame` and logs the values the reader repaired in the
        // whole sample (one line, none when nothing was repaired). A sample short enough to
        // analyse (SampleContentCeiling.h) is kept whole while it is read, frames before the
        // start included, for its content ceiling; the copy goes when the head is built.
        PreloadedData(SampleFile& file, const SampleMetaData* metaData, int64_t startFrame);

        // min(sample frames, 8192) x channels values, interleaved.
        std::vector<float> frames;
        const SampleMetaData* metaData;
        int64_t startFrame;
        int channels = 0;
        // How high the whole sample's content reaches (cycles per frame), measured as a decoding
        // for memory voices measures it, so that a streaming voice reads pitched up as a memory
        // voice does; 0.5 (every pitched-up read filters) when the sample is too long to analyse.
        float contentCeiling = 0.5f;

        int64_t getNumFrames() const { return channels > 0 ? static_cast<int64_t>(frames.size()) / channels : 0; }
    };
    using Ptr = std::shared_ptr<const PreloadedData>;

    SamplePreloader() = default;
    ~SamplePreloader();
    SamplePreloader(const SamplePreloader&) = delete;
    SamplePreloader& operator=(const SamplePreloader&) = delete;

    // The table, created and registered for cleanup on first use (not on the audio thread).
    static SamplePreloader& getInstance();
    // The table when it exists (never creates it).
    static SamplePreloader* existingInstance();

    // The head for (the file's metadata, start frame), built from the file (its stream open)
    // when no live head exists; the file's position moves. Empty when the file has no metadata
    // or metadata whose channel count no reader takes (0, or more than SampleMetaData::kMaxChannels).
    Ptr getPreloadedData(SampleFile& file, int64_t startFrame);
    // The live head for the key, or empty; never builds. Real-time safe (see the file comment).
    Ptr findPreloadedData(const SampleMetaData* metaData, int64_t startFrame) noexcept;

    // The frame a head begins at for a play range: the start, or for backward playback the
    // 8192 frames before the end (from frame 0 when the range is shorter).
    static int64_t headStartFrame(int64_t startFrame, int64_t endFrame, bool reverse);

    // Number of entries (live or expired) in the table.
    size_t countEntries();

    // Test hook: runs in every head's deleter before the table entry is looked at.
    static void setBeforeReleaseHook(std::function<void(const PreloadedData&)> hook);

private:
    struct Key {
        const SampleMetaData* metaData;
        int64_t startFrame;
        bool operator==(const Key& other) const {
            return metaData == other.metaData && startFrame == other.startFrame;
        }
    };
    // On the metadata pointer only: p x 13 XOR (p >> 15).
    struct KeyHash {
        size_t operator()(const Key& key) const noexcept {
            const uint64_t p = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key.metaData));
            return static_cast<size_t>((p * 13u) ^ (p >> 15));
        }
    };

    void removeIfExpired(const Key& key);

    std::mutex mutex;
    std::unordered_map<Key, std::weak_ptr<const PreloadedData>, KeyHash> table;
};

} // namespace Dvk

#pragma once
// Dvk::Sampler::SampleStreamer: the ring of one streaming region voice (SamplerVoiceStreamingMode.h) and
// the bookkeeping of its refills by the streaming thread (SampleStreamerThread.h).
//
// The ring holds 2^bits floats of interleaved frames in playing order (a reversed region's
// frames last first, the channels of each frame in order). A note starts from the frames of
// the region's preloaded head (SamplePreloader.h) that the voice hands over, and queues the
// opening of the file at the frame after them; while it plays, the audio thread asks for the
// next half ring whenever half a ring is free and no fill is outstanding, so the disk sees few,
// large reads. A one-shot region asks for exactly the frames up to its end (its end frame, or
// its start frame when reversed) and then pads the ring's tail with zeros itself.
//
// A frames file that does not open, or ends before the frames its description states (cut
// short or deleted while notes stream it), plays as silence from there; the streaming thread
// says so in the log, once per sample.
//
// The audio thread never waits: when the frames a block needs are not in the ring yet because
// the disk is late (or a request found the command queue full and is asked again at the next
// block), the block is silent and the frames it missed are counted (`getMissingFrames`). The
// voice stays in time: the frames its silent blocks would have played are owed (`skipLate`)
// and dropped as soon as they arrive (`catchUp`), so a late disk costs the notes a gap, never
// their timing.
//
// The ring also keeps the last kHistoryFrames frames read behind the read position (a fill never
// overwrites them), so that a band-limited read of a pitched-up voice finds the taps its kernel
// reads before the read position (BandLimitedRead.h reaches kHalfWidth x kMaxStretch frames to
// each side); `getHistoryFloats` says how many of them hold frames of this note.
//
// Each note is a generation: `tryAcquire` (the voice is taken from the pool) and `release`
// (the voice is stopped) advance it, and the thread carries out only commands of the current
// generation, under a busy bit in the same atomic word. So a stale fill of an earlier note
// never reaches the ring, and a voice is only taken for a new note when the thread is not
// inside one of its commands.
//
// Threading:
// - construction and destruction: main thread (the destructor waits for the streaming thread
//   to be done with everything queued so far);
// - tryAcquire, release, start, prepare, consume, pending counts: the audio thread, noexcept,
//   lock-free and allocation-free;
// - carryOut: the streaming thread. The ring is single-producer single-consumer: the thread
//   writes frames and `writePos` only while a fill is outstanding; the audio thread writes
//   them only while none is (at the start and when padding the tail). `available` and
//   `pendingFills` are the atomic hand-over counts; the audio thread reads `pendingFills`
//   before `available` wherever it decides on both (the thread adds a fill's frames before it
//   counts the fill done);
// - setHandOverHook: tests, while no streamer plays (the hook then runs on the audio thread).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/core/kernels/BandLimitedRead.h"
#include "engine/modules/sampledata/SampleDataSource.h"
#include "engine/modules/sampler/StreamerCommandQueue.h"

namespace Dvk::Sampler {

class SampleStreamer {
public:
    static constexpr int32_t kMinBits = 12;
    static constexpr int32_t kMaxBits = 22;
    static constexpr int32_t kDefaultBits = 18;
    static constexpr int64_t kReadChunkFrames = 4096;
    // Frames to play of a looped region: it never ends by itself.
    static constexpr int64_t kEndless = -1;
    // Frames kept behind the read position: the band-limited kernel's widest reach, and one.
    static constexpr size_t kHistoryFrames =
        static_cast<size_t>(Halvern::Dsp::BandLimited::kHalfWidth * Halvern::Dsp::BandLimited::kMaxStretch) + 2;

    // Ring of 2^bits floats (bits clamped to 12..22); creates the streaming thread when needed.
    SampleStreamer(int32_t bits, std::unique_ptr<SampleDataSource> source);
    virtual ~SampleStreamer();
    SampleStreamer(const SampleStreamer&) = delete;
    SampleStreamer& operator=(const SampleStreamer&) = delete;

    SampleDataSource& getSource() noexcept { return *source; }

    // ---- audio thread ----
    // Starts a new note unless the streaming thread is inside a command of this streamer.
    bool tryAcquire() noexcept;
    // Ends the note: its queued commands go stale; asks the thread to close the file.
    void release() noexcept;
    // Arms the ring at source frame `frame` with `count` preloaded frames (the ones that follow
    // `frame`, or for `reverse` the ones that precede it, in file order); `framesToPlay` is the
    // region's length from `frame` (kEndless for a loop). Queues opening the file at the frame
    // after the preloaded ones, and the first fill when they do not reach half a ring.
    void start(int64_t frame, const float* preloaded, size_t count, bool reverse, int64_t framesToPlay) noexcept;
    // Asks for more when there is room; true when `need` floats can be read from `readIndex`.
    bool prepare(size_t need) noexcept;
    // Marks `floats` as read, no more than are available (the read position stays with the
    // ring); false when fewer were there, or when a one-shot region has played its last frame.
    bool consume(size_t floats) noexcept;
    void countMissing(int32_t frames) noexcept { missingFrames += static_cast<uint64_t>(frames); }
    // Owes `floats` that a late block would have read: they are dropped when they arrive.
    void skipLate(size_t floats) noexcept { lateFloats += floats; }
    // Drops what has arrived of the owed floats; false when a one-shot region ends within them.
    bool catchUp() noexcept;
    bool isCatchingUp() const noexcept { return lateFloats > 0; }
    // Frames of a one-shot region from the read position to its end; -1 for a loop.
    int64_t getRemainingFrames() const noexcept {
        return endless ? -1 : static_cast<int64_t>(remainingToPlay / static_cast<size_t>(channels));
    }

    const float* ringData() const noexcept { return ring.data(); }
    // Floats behind `readIndex` that hold frames of this note read earlier (at most
    // kHistoryFrames frames).
    size_t getHistoryFloats() const noexcept { return historyFloats; }
    size_t readIndex() const noexcept { return readPos; }
    size_t ringMask() const noexcept { return mask; }
    int32_t getChannels() const noexcept { return channels; }

    size_t getSize() const noexcept { return size; }
    size_t getFramesCapacity() const noexcept { return framesCapacity; }
    size_t getHalfRingFrames() const noexcept { return halfRingFrames; }
    size_t getHalfRingFloats() const noexcept { return halfRingFloats; }
    size_t getAvailable() const noexcept { return available.load(std::memory_order_acquire); }
    uint32_t getPendingFills() const noexcept { return pendingFills.load(std::memory_order_acquire); }
    uint64_t getFillRequests() const noexcept { return fillRequests.load(std::memory_order_relaxed); }
    uint64_t getMissingFrames() const noexcept { return missingFrames; }

    // ---- streaming thread ----
    void carryOut(const StreamerCommand& command, std::vector<float>& scratch);

    // ---- tests ----
    // The counts the audio thread reads to decide what it may read and ask for.
    enum class HandOverRead { Available, PendingFills };
    using HandOverHook = void (*)(SampleStreamer& streamer, HandOverRead read) noexcept;
    // Test hook (null by default, process-wide): runs on the audio thread in `prepare` just before
    // it reads `pendingFills` and just before it reads `available` to decide on a fill, so that
    // a test can let the streaming thread land a fill at exactly that point instead of hoping a
    // loaded machine interleaves it there. Set it only while no streamer plays.
    static void setHandOverHook(HandOverHook hook) noexcept;

private:
    bool pushCommand(StreamerCommand::Kind kind, uint64_t value) noexcept;
    void requestFill(size_t frames) noexcept;
    void fill(size_t frames, std::vector<float>& scratch);
    // Writes `floats` values at writePos (wrapping) and makes them available.
    void writeRing(const float* values, size_t floats) noexcept;
    void padZeros(size_t floats) noexcept;
    // Streaming thread: one log line naming the sample's frames file, once per sample.
    void tellStreamingProblem(const char* problem);
    uint64_t generation() const noexcept { return state.load(std::memory_order_acquire) >> 1; }

    std::unique_ptr<SampleDataSource> source;
    std::vector<float> ring;
    size_t size = 0;
    size_t mask = 0;
    size_t writePos = 0;
    size_t readPos = 0;
    std::atomic<size_t> available{0};
    int32_t channels = 1;
    size_t framesCapacity = 0;
    size_t halfRingFloats = 0;
    size_t halfRingFrames = 0;
    std::atomic<uint32_t> pendingFills{0};
    bool endless = false;
    size_t remainingToPlay = 0;
    size_t remainingToRequest = 0;
    // Where the thread opens the file; false until that command is queued.
    uint64_t openFrame = 0;
    bool openQueued = true;
    // generation << 1 | busy (the thread is inside a command of this generation).
    std::atomic<uint64_t> state{0};
    std::atomic<uint64_t> fillRequests{0};
    uint64_t missingFrames = 0;
    size_t lateFloats = 0;
    size_t historyFloats = 0;
    size_t keepFloats = 0;
};

} // namespace Dvk::Sampler

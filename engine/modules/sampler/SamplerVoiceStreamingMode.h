#pragma once
// Dvk::Sampler::SamplerVoiceStreamingMode: the region voice of a sampler set to stream ("streaming"
// on): it plays from the ring of its own SampleStreamer, which the process-wide streaming
// thread keeps filled from the sample file, instead of from a sample held in memory.
//
// The note voice binds the region's sample (metadata only, nothing is opened) to the voice's
// data source before every start (the streaming thread closes the file of a voice that went
// back to the pool, which unbinds its file system) and hands over the region's preloaded head
// (`setPreloadedHead`). `start` skips
// the "Sample Start" offset into the head: a forward voice starts at start + offset, a
// reversed one at end - offset and plays towards the start (as the memory voices do), so
// offsets within the head's 8192 frames need no disk. Without usable head frames the voice is
// silent until the first fill arrives. In real time a late disk never delays a voice: its
// silent blocks count as played, and the frames they missed are skipped when they arrive.
// A forward one-shot region ends at its end frame (an end of 0 is the sample's length). A looped region plays its loop through the data source
// (with the source's loop crossfade) and never ends by itself; a reversed region plays from
// its end towards its start, and a reversed looped one, reaching the loop start, goes on
// from the frame before the loop end, period after period, as the memory voices do.
//
// Pitch is that of the memory voices, and so is their read: linear between neighbouring frames
// up to the root's speed (samples with more than two channels play their first two), and above
// it the same band-limited kernel (BandLimitedRead.h) over the ring, whose kept frames behind the
// read position (SampleStreamer::kHistoryFrames) serve the taps before it. The content ceiling
// that lets a memory voice keep the plain read above the root's speed comes with the region's
// head (SamplePreloader.h); without a head every pitched-up read filters. Before the first frame
// of a note the kernel reads that frame again (a forward voice, as a memory voice reads its play
// range's first frame) or silence (a reversed one, as a memory voice reads the silent frames
// after the sample's end). A streamed loop is one run of frames with its crossfade mixed in by
// the data source, so a pitched-up loop near its seam can differ from a memory voice's, which
// blends two filtered reads. A block that would read more than half a ring renders only
// the part that fits and is silent for the rest.
//
// In an offline render (the host bounces faster than real time and says so by its process
// level) a block whose frames are not in the ring yet waits for the streaming thread instead
// of playing silence, so a bounce sounds like the memory voices; a disk that delivers nothing
// for `kOfflineWaitLimit` gives up and the block counts as late. An offline render also waits
// where the thread's timing would otherwise decide what plays: a voice that ends while a fill
// is outstanding waits for it and goes back to its pool at once (in real time it stays with its
// note until a later block finds the fill done), and a note that finds every free voice busy
// with the thread waits for one (see Engine::takeRegionVoice), so every bounce of the same
// notes takes and frees the same voices at the same blocks and sounds the same to the bit. In
// real time nothing waits.
//
// Threading: constructed and destroyed on the main thread; tryAcquire, start, render, stop on
// the audio thread (noexcept, no allocation, no lock, no file access; only an offline render
// waits on the streaming thread).

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/modules/sampledata/SamplePreloader.h"
#include "engine/modules/sampler/SampleStreamer.h"
#include "engine/modules/sampler/SampleStreamerThread.h"
#include "engine/modules/sampler/SamplerVoice.h"
#include "framework/core/Realtime.h"

namespace Dvk::Sampler {

class SamplerVoiceStreamingMode : public SamplerVoice {
public:
    SamplerVoiceStreamingMode(Engine* module, RegionVoicePool* pool, int32_t bits);
    ~SamplerVoiceStreamingMode() override;

    bool tryAcquire() noexcept override { return streamer->tryAcquire(); }
    bool isStreaming() const noexcept override { return true; }
    // False while a fill is outstanding and `force` is not set (the note voice asks again).
    bool stop(bool force) noexcept override;
    void start(Voice* noteVoice, float note) noexcept override;
    bool render(ChannelPair pair, int32_t offset, int32_t frames) noexcept override;

    // The region's head for the next `start` (the region keeps its own reference).
    void setPreloadedHead(SamplePreloader::Ptr head) noexcept { preloaded = std::move(head); }
    SampleStreamer& getStreamer() noexcept { return *streamer; }
    bool isStopped() const noexcept { return stopped; }

    // How long an offline block waits for the disk at most before it counts as late.
    static constexpr std::chrono::milliseconds kOfflineWaitLimit{5000};

    // Offline renders only: waits on the streaming thread's progress until `ready()` holds, at
    // most kOfflineWaitLimit; whether it holds. False at once without a streaming thread.
    template <typename Ready>
    static bool waitForStreamingThread(Ready ready) noexcept;

private:
    // Offline only: waits until the ring holds `need` floats; false when the disk gave up.
    bool waitOffline(size_t need) noexcept;
    // Adds `frames` frames read by `read(x, left, right)` at positions x, x + step, .. at the
    // voice's gains (and, fading, its fade level; a fade that ends stops the block there).
    template <bool Fading, typename ReadFrame>
    void addFrames(float* left, float* right, int32_t frames, double& x, ReadFrame read) noexcept;
    template <bool Fading>
    void renderFrames(float* left, float* right, int32_t frames, double& x) noexcept;
    // The same through the band-limited kernel (a step above `bandLimitAbove`).
    template <bool Fading, bool Stereo>
    void renderFramesBandLimited(float* left, float* right, int32_t frames, double& x) noexcept;
    bool readsBandLimited(double st) const noexcept { return st > std::max(1.0, bandLimitAbove); }

    SamplePreloader::Ptr preloaded;
    std::unique_ptr<SampleStreamer> streamer;
    bool stopped = true;
    bool reversed = false;
    // The plain read serves steps up to this (plainReadLimit of the head's content ceiling).
    double bandLimitAbove = 1.0;
};

template <typename Ready>
bool SamplerVoiceStreamingMode::waitForStreamingThread(Ready ready) noexcept {
    SampleStreamerThread* thread = SampleStreamerThread::existingInstance();
    if (thread == nullptr)
        return ready();
    // Nobody listens in real time, so the block may wait on the streaming thread's progress.
    const Halvern::RealtimeCheckPause offlineWait;
    try {
        const auto deadline = std::chrono::steady_clock::now() + kOfflineWaitLimit;
        for (;;) {
            const uint64_t seen = thread->getExecutedCount();
            if (ready())
                return true;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            if (!thread->waitForProgress(seen, std::max(left, std::chrono::milliseconds(1))))
                return ready();
        }
    } catch (...) {
        return false; // the wait itself failed: treated as not ready
    }
}

} // namespace Dvk::Sampler

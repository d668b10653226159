#include "engine/modules/sampler/SampleStreamer.h"

#include <algorithm>
#include <cstring>

#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampler/SampleStreamerThread.h"
#include "framework/core/LogLines.h"

namespace Dvk::Sampler {

namespace {

std::atomic<SampleStreamer::HandOverHook> handOverHook{nullptr};

} // namespace

void SampleStreamer::setHandOverHook(HandOverHook hook) noexcept {
    handOverHook.store(hook, std::memory_order_relaxed);
}

SampleStreamer::SampleStreamer(int32_t bits, std::unique_ptr<SampleDataSource> source_)
    : source(std::move(source_)) {
    const int32_t b = std::clamp(bits, kMinBits, kMaxBits);
    size = size_t{1} << b;
    mask = size - 1;
    ring.assign(size, 0.0f);
    framesCapacity = size;
    halfRingFrames = size / 2;
    halfRingFloats = size / 2;
    SampleStreamerThread::getInstance();
}

SampleStreamer::~SampleStreamer() {
    // Everything still queued for this streamer goes stale; the thread must be past it (and out
    // of any command it is carrying out) before the ring and the source go.
    state.fetch_add(2, std::memory_order_acq_rel);
    if (SampleStreamerThread* thread = SampleStreamerThread::existingInstance())
        thread->waitUntilIdle();
}

bool SampleStreamer::tryAcquire() noexcept {
    uint64_t s = state.load(std::memory_order_acquire);
    if ((s & 1) != 0)
        return false;
    return state.compare_exchange_strong(s, s + 2, std::memory_order_acq_rel);
}

void SampleStreamer::release() noexcept {
    state.fetch_add(2, std::memory_order_acq_rel);
    pushCommand(StreamerCommand::Close, 0);
}

bool SampleStreamer::pushCommand(StreamerCommand::Kind kind, uint64_t value) noexcept {
    SampleStreamerThread* thread = SampleStreamerThread::existingInstance();
    if (thread == nullptr)
        return false;
    StreamerCommand command;
    command.streamer = this;
    command.generation = generation();
    command.value = value;
    command.kind = kind;
    return thread->push(command);
}

void SampleStreamer::start(int64_t frame, const float* preloaded, size_t count, bool reverse,
                           int64_t framesToPlay) noexcept {
    channels = std::max(1, source->getNumChannels());
    const auto c = static_cast<size_t>(channels);
    framesCapacity = size / c;
    halfRingFrames = framesCapacity / 2;
    halfRingFloats = halfRingFrames * c;
    writePos = 0;
    readPos = 0;
    lateFloats = 0;
    historyFloats = 0;
    keepFloats = std::min(kHistoryFrames, halfRingFrames / 2) * c;
    available.store(0, std::memory_order_release);
    pendingFills.store(0, std::memory_order_release);
    endless = framesToPlay == kEndless;
    const size_t toPlay = endless ? 0 : static_cast<size_t>(std::max<int64_t>(framesToPlay, 0));
    remainingToPlay = remainingToRequest = toPlay * c;
    if (preloaded == nullptr)
        count = 0;
    const size_t offered = count;
    count = std::min(count, framesCapacity);
    if (!endless)
        count = std::min(count, toPlay);
    // Reversed, the frames nearest to `frame` play first: keep those.
    if (reverse && count < offered)
        preloaded += (offered - count) * c;
    const int64_t n = static_cast<int64_t>(count);
    openFrame = static_cast<uint64_t>(std::max<int64_t>(0, reverse ? frame - n : frame + n));
    openQueued = pushCommand(StreamerCommand::OpenAndSeek, openFrame);
    if (count > 0) {
        if (reverse) {
            // Last frame first, the channels of each frame in order (the source's reverse order).
            for (size_t i = count; i-- > 0;) {
                std::memcpy(ring.data() + writePos, preloaded + i * c, c * sizeof(float));
                writePos = (writePos + c) & mask;
            }
        } else {
            for (size_t i = 0; i < count; ++i) {
                std::memcpy(ring.data() + writePos, preloaded + i * c, c * sizeof(float));
                writePos = (writePos + c) & mask;
            }
        }
        available.store(count * c, std::memory_order_release);
        if (!endless)
            remainingToRequest -= count * c;
    }
    if (openQueued && count < halfRingFrames)
        requestFill(halfRingFrames - count);
}

void SampleStreamer::requestFill(size_t frames) noexcept {
    const auto c = static_cast<size_t>(channels);
    if (!endless)
        frames = std::min(frames, remainingToRequest / c);
    if (frames == 0) {
        if (!endless)
            remainingToRequest = 0;
        return;
    }
    // Raised before the push, so that the thread's decrement never comes first.
    pendingFills.fetch_add(1, std::memory_order_acq_rel);
    if (!pushCommand(StreamerCommand::Fill, frames)) {
        pendingFills.fetch_sub(1, std::memory_order_acq_rel);
        return;  // the queue is full: asked again at the next block
    }
    fillRequests.fetch_add(1, std::memory_order_relaxed);
    if (!endless)
        remainingToRequest -= frames * c;
}

bool SampleStreamer::prepare(size_t need) noexcept {
    // Nothing is asked of the thread before it was asked to open the file (a full queue).
    if (!openQueued)
        openQueued = pushCommand(StreamerCommand::OpenAndSeek, openFrame);
    const bool more = endless || remainingToRequest > 0;
    // No fill outstanding first, then the frames available: the thread adds a fill's frames
    // before it counts the fill done, so a count read after seeing none outstanding holds every
    // fill. Read the other way round, a fill landing between the two reads left a count too small,
    // and the fill asked for on it overran the ring onto frames not played yet.
    const HandOverHook hook = handOverHook.load(std::memory_order_relaxed);  // tests only
    if (hook != nullptr)
        hook(*this, HandOverRead::PendingFills);
    const bool idle = pendingFills.load(std::memory_order_acquire) == 0;
    if (hook != nullptr)
        hook(*this, HandOverRead::Available);
    size_t avail = available.load(std::memory_order_acquire);
    if (openQueued && more && idle) {
        // The frames kept behind the read position are not room.
        const size_t roomFrames = (size - std::min(avail + historyFloats, size)) / static_cast<size_t>(channels);
        const size_t frames = std::min(halfRingFrames, roomFrames);
        if (frames >= halfRingFrames || avail < need)
            requestFill(frames);
    }
    if (avail >= need)
        return true;
    if (!openQueued || pendingFills.load(std::memory_order_acquire) != 0 || endless || remainingToRequest > 0)
        return false;
    // Past the end of a one-shot region: nothing more comes, the ring's tail is silence.
    avail = available.load(std::memory_order_acquire);
    if (avail < need)
        padZeros(std::min(need - avail, size - avail));
    return available.load(std::memory_order_acquire) >= need;
}

void SampleStreamer::padZeros(size_t floats) noexcept {
    size_t left = floats;
    while (left > 0) {
        const size_t n = std::min(left, size - writePos);
        std::memset(ring.data() + writePos, 0, n * sizeof(float));
        writePos = (writePos + n) & mask;
        left -= n;
    }
    available.fetch_add(floats, std::memory_order_acq_rel);
}

bool SampleStreamer::consume(size_t floats) noexcept {
    // The read position and the count of floats available move by the same amount, never more
    // than is there: moved further, the read position would run ahead of the frames written,
    // and the fills landing behind it would play shifted. Only this thread lowers `available`,
    // so what it read here is still there (the streaming thread only adds).
    const size_t n = std::min(floats, available.load(std::memory_order_acquire));
    readPos = (readPos + n) & mask;
    historyFloats = std::min(keepFloats, historyFloats + n);
    available.fetch_sub(n, std::memory_order_acq_rel);
    if (!endless)
        remainingToPlay -= std::min(remainingToPlay, n);
    if (n < floats)
        return false;  // the caller went past the frames the ring held: the note ends here
    return endless || remainingToPlay > 0;
}

bool SampleStreamer::catchUp() noexcept {
    const size_t n = std::min(lateFloats, available.load(std::memory_order_acquire));
    if (n == 0)
        return true;
    lateFloats -= n;
    return consume(n);
}

// ---- streaming thread ---------------------------------------------------------------------------

void SampleStreamer::carryOut(const StreamerCommand& command, std::vector<float>& scratch) {
    uint64_t expected = command.generation << 1;
    if (!state.compare_exchange_strong(expected, expected | 1, std::memory_order_acq_rel))
        return;  // a command of an earlier note, or of a voice being torn down
    switch (command.kind) {
    case StreamerCommand::Seek:
        source->seek(static_cast<int64_t>(command.value));
        break;
    case StreamerCommand::OpenAndSeek:
        if (!source->openStream())
            tellStreamingProblem("could not be opened (missing or unreadable) when a note began streaming it; the "
                                 "note plays its preloaded head, then silence");
        // The loop's crossfade needs its partner buffer, sized here off the audio thread.
        if (source->getLoopEnd() >= source->getLoopStart() && source->getCrossfade() > 0)
            source->setLoop(source->getLoopStart(), source->getLoopEnd(), source->getCrossfade(),
                            source->getCrossfadeType());
        source->seek(static_cast<int64_t>(command.value));
        break;
    case StreamerCommand::Fill:
        fill(static_cast<size_t>(command.value), scratch);
        pendingFills.fetch_sub(1, std::memory_order_acq_rel);
        break;
    case StreamerCommand::Close:
        source->close();
        break;
    case StreamerCommand::Quit:
        break;
    }
    state.fetch_and(~uint64_t{1}, std::memory_order_acq_rel);
}

void SampleStreamer::fill(size_t frames, std::vector<float>& scratch) {
    const auto c = static_cast<size_t>(channels);
    size_t done = 0;
    while (done < frames) {
        const size_t n = std::min(frames - done, static_cast<size_t>(kReadChunkFrames));
        if (scratch.size() < n * c)
            scratch.resize(n * c);
        // Requests never reach past the region's frames, so a short read means the frames file
        // ends before its description says, or is gone (the rest of the request is silence).
        if (source->readInChunks(scratch.data(), static_cast<int64_t>(n), 0) < static_cast<int64_t>(n))
            tellStreamingProblem("ends before the frames its description states (cut short or deleted while it "
                                 "streamed); the rest of the note is silence");
        writeRing(scratch.data(), n * c);
        done += n;
    }
}

void SampleStreamer::tellStreamingProblem(const char* problem) {
    const SampleMetaData* metaData = source->getMetaData();
    if (metaData == nullptr || metaData->framesProblemTold)
        return;
    metaData->framesProblemTold = true;
    Halvern::logProblem(metaData->path, problem);
}

void SampleStreamer::writeRing(const float* values, size_t floats) noexcept {
    size_t written = 0;
    while (written < floats) {
        const size_t n = std::min(floats - written, size - writePos);
        std::memcpy(ring.data() + writePos, values + written, n * sizeof(float));
        writePos = (writePos + n) & mask;
        written += n;
    }
    available.fetch_add(floats, std::memory_order_acq_rel);
}

} // namespace Dvk::Sampler

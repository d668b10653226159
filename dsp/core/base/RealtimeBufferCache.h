#pragma once
// Vantor::Q6Z::RealtimeBufferCache: a pool of equally sized float buffers that the audio thread
// takes (acquire) and returns (release) without allocating, while another thread tops the pool up
// (refill) when it runs low. New buffers are made off the audio thread as a pending chain; the
// audio thread adopts that chain as its free list when the free list runs empty, and the hand-over
// clears the pending chain, so refill can make the next one. Each acquire that finds 7 or fewer
// buffers free raises the wanted count by one, so the pool grows ahead of need.
//
// Threading: acquire and release on the audio thread only (one thread at a time); refill and
// reserve on one other thread (the owner's idle work), concurrently with them. setup and
// destruction run while the audio thread is not using the cache. The pending chain and the counts
// are atomic: refill publishes a chain with release order and acquire adopts it with acquire order.

#include <atomic>
#include <cstdint>
#include <memory>

namespace Vantor::Q6Z {

class RealtimeBufferCache {
public:
    struct Buffer {
        Buffer(int32_t length, Buffer* next);
        // The next buffer of the cache's ownership chain and of the free list.
        Buffer* nextOwned;
        Buffer* nextFree;
        std::unique_ptr<float[]> data;
        int32_t length;
    };

    RealtimeBufferCache() noexcept = default;
    virtual ~RealtimeBufferCache();
    RealtimeBufferCache(const RealtimeBufferCache&) = delete;
    RealtimeBufferCache& operator=(const RealtimeBufferCache&) = delete;

    // A new buffer size releases every buffer first; then wanted = `wanted` and, with a size above
    // 0, refill.
    void setup(int32_t bufferSize, int32_t wanted);
    // Makes the shortfall up to the wanted count as a new pending chain (only while none waits and
    // fewer than wanted + 8 exist).
    void refill();
    // Raises the wanted count to at least n.
    void reserve(int32_t n) noexcept;
    // A free buffer, or null when none is ready.
    Buffer* acquire() noexcept;
    void release(Buffer* buffer) noexcept;

    int32_t bufferSize() const noexcept { return size; }
    int32_t allocatedCount() const noexcept { return allocated.load(std::memory_order_acquire); }
    int32_t freeCount() const noexcept { return available.load(std::memory_order_acquire); }
    int32_t wantedCount() const noexcept { return wanted.load(std::memory_order_acquire); }

private:
    void releaseAll() noexcept;

    int32_t size = 0;
    std::atomic<int32_t> allocated{0};
    std::atomic<int32_t> available{0};
    std::atomic<int32_t> wanted{0};
    Buffer* owned = nullptr;
    std::atomic<Buffer*> pending{nullptr};
    Buffer* freeList = nullptr;
};

} // namespace Vantor::Q6Z

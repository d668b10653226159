/*
 * Passes float buffers between two threads through one atomic pending chain and a free list that
 * acquire and release work on without locks. Each buffer also sits on an ownership chain, which
 * refill extends and releaseAll deletes, so a buffer still in use is freed with the cache. acquire
 * raises the wanted count when stock is low, and the next refill makes up the difference.
 */
#include "dsp/core/base/RealtimeBufferCache.h"

#include "dsp/core/base/DebugPrint.h"

namespace Vantor::Q6Z {

// make_unique zeroes the samples of a new buffer; a reused one still holds what its last user
// wrote.
RealtimeBufferCache::Buffer::Buffer(int32_t bufferLength, Buffer* next)
    : nextOwned(next), nextFree(next), data(std::make_unique<float[]>(static_cast<size_t>(bufferLength))),
      length(bufferLength) {}

RealtimeBufferCache::~RealtimeBufferCache() { releaseAll(); }

void RealtimeBufferCache::releaseAll() noexcept {
    // Iteratively: a long chain must not recurse.
    while (owned != nullptr) {
        Buffer* next = owned->nextOwned;
        delete owned;
        owned = next;
    }
    pending.store(nullptr, std::memory_order_release);
    freeList = nullptr;
    allocated.store(0, std::memory_order_release);
    available.store(0, std::memory_order_release);
}

void RealtimeBufferCache::setup(int32_t bufferSize, int32_t wantedBuffers) {
    if (bufferSize != size) {
        size = bufferSize;
        // This also deletes buffers a caller still holds, so none of them may be used or released
        // afterwards.
        releaseAll();
    }
    wanted.store(wantedBuffers, std::memory_order_release);
    if (size > 0)
        refill();
}

void RealtimeBufferCache::refill() {
    const int32_t have = allocated.load(std::memory_order_acquire);
    const int32_t want = wanted.load(std::memory_order_acquire);
    if (have >= want + 8 || pending.load(std::memory_order_acquire) != nullptr || size == 0)
        return;
    // With 12 wanted and 8 allocated, 4 are made.
    const int32_t n = want - have;
    if (n <= 0)
        return;
    Buffer* chain = nullptr;
    for (int32_t i = 0; i < n; ++i) {
        auto* buffer = new Buffer(size, nullptr);
        buffer->nextOwned = owned;
        buffer->nextFree = chain;
        owned = buffer;
        chain = buffer;
    }
    // The buffers are counted before the chain is published, so acquire cannot subtract one that
    // was not yet added.
    allocated.fetch_add(n, std::memory_order_acq_rel);
    available.fetch_add(n, std::memory_order_acq_rel);
    pending.store(chain, std::memory_order_release);
    debugPrintf(1, "RealtimeBufferCache assigned %d new buffers", n);
}

void RealtimeBufferCache::reserve(int32_t n) noexcept {
    int32_t current = wanted.load(std::memory_order_acquire);
    // A failed exchange reloads `current`, so a higher count set by acquire in the meantime is
    // kept.
    while (current < n && !wanted.compare_exchange_weak(current, n, std::memory_order_acq_rel)) {
    }
}

RealtimeBufferCache::Buffer* RealtimeBufferCache::acquire() noexcept {
    // The available count includes a chain that is still pending, not just the free list.
    if (available.load(std::memory_order_acquire) <= 7)
        wanted.fetch_add(1, std::memory_order_acq_rel);
    // The relaxed read is only a hint; the exchange does the synchronising.
    if (freeList == nullptr && pending.load(std::memory_order_relaxed) != nullptr) {
        // Taking the chain clears it, so it is handed over once and refill may make the next.
        freeList = pending.exchange(nullptr, std::memory_order_acq_rel);
    }
    if (freeList == nullptr)
        return nullptr;
    Buffer* buffer = freeList;
    freeList = buffer->nextFree;
    buffer->nextFree = nullptr;
    available.fetch_sub(1, std::memory_order_acq_rel);
    return buffer;
}

void RealtimeBufferCache::release(Buffer* buffer) noexcept {
    if (buffer == nullptr)
        return;
    // The last buffer returned is the next one taken. Returning a buffer twice would tie the list
    // into a loop.
    buffer->nextFree = freeList;
    freeList = buffer;
    available.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace Vantor::Q6Z

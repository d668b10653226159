#pragma once
// Rings of plain function calls between threads.
//
// `LockFreeQueue<T>` is a fixed ring that many threads write and one thread reads, without
// locks and without allocating. It holds at most `capacity` - 1 entries. A write into a full
// ring first drops the oldest entry, then stores the new one; when the ring is still full after
// that one drop (other writers or the reader are mid-way through the same slots) the new entry
// is dropped instead. Nothing is reported either way.
//
// Every slot carries a sequence number; writers claim positions with a compare-and-exchange on
// the write position and publish a slot by advancing its sequence number (release), the reader
// and dropping writers claim positions with a compare-and-exchange on the read position, so an
// entry is taken exactly once (run by the reader or dropped by a writer) and is never read
// while it is being written.
//
// `SimpleAsyncRunnableQueue<Queue, Checker>` carries `SimpleAsyncRunnableQueueMessage`s
// (function, argument1, argument2). Posting from the consuming thread (as the checker tells)
// runs the function at once; `drain` runs every queued message on the consuming thread, oldest
// first, swallowing exceptions one by one. The plug-in object owns one queue towards the main
// thread (`ToMainThreadQueue`, drained by a main-timer call) and one towards the audio thread
// (`ToAudioThreadQueue`, drained at the start of every block; it never runs a message at once).
//
// Threading: `post` from any thread, real-time safe (no allocation, no lock, no wait);
// `drain` only on the consuming thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/core/MainThread.h"

namespace Halvern {

template <typename T>
class LockFreeQueue {
public:
    static constexpr uint32_t defaultCapacity = 10240;

    // What a push did: whether the new entry was stored and whether the oldest was dropped.
    struct PushResult {
        bool stored = false;
        bool droppedOldest = false;
    };

    // Holds at most capacity - 1 entries (capacity is at least 2).
    explicit LockFreeQueue(uint32_t capacity = defaultCapacity)
        : capacity(capacity < 2 ? 2 : capacity), numSlots(this->capacity - 1),
          slots(new Slot[numSlots]) {
        for (uint64_t i = 0; i < numSlots; ++i)
            slots[i].sequence.store(i, std::memory_order_relaxed);
    }
    virtual ~LockFreeQueue() = default;
    LockFreeQueue(const LockFreeQueue&) = delete;
    LockFreeQueue& operator=(const LockFreeQueue&) = delete;

    uint32_t getCapacity() const noexcept { return capacity; }

    // Stores `value`, dropping the oldest entry first when the ring is full.
    PushResult push(const T& value) noexcept {
        PushResult result;
        if (tryPush(value)) {
            result.stored = true;
            return result;
        }
        T dropped;
        result.droppedOldest = tryPop(dropped);
        result.stored = tryPush(value);
        return result;
    }

    // Takes the oldest entry; false when the ring is empty.
    bool pop(T& out) noexcept { return tryPop(out); }

    bool empty() const noexcept {
        return readPosition.load(std::memory_order_acquire) >=
               writePosition.load(std::memory_order_acquire);
    }

    // Entries stored and not yet taken (a snapshot; exact when no thread is posting).
    size_t size() const noexcept {
        const uint64_t r = readPosition.load(std::memory_order_acquire);
        const uint64_t w = writePosition.load(std::memory_order_acquire);
        return w > r ? static_cast<size_t>(w - r) : 0;
    }

private:
    struct Slot {
        std::atomic<uint64_t> sequence{0};
        T value{};
    };

    bool tryPush(const T& value) noexcept {
        uint64_t position = writePosition.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots[position % numSlots];
            const uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
            const int64_t diff = static_cast<int64_t>(sequence - position);
            if (diff == 0) {
                if (writePosition.compare_exchange_weak(position, position + 1,
                                                        std::memory_order_acq_rel,
                                                        std::memory_order_relaxed)) {
                    slot.value = value;
                    slot.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false;  // full: the slot still holds an entry not taken yet
            } else {
                position = writePosition.load(std::memory_order_relaxed);
            }
        }
    }

    bool tryPop(T& out) noexcept {
        uint64_t position = readPosition.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots[position % numSlots];
            const uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
            const int64_t diff = static_cast<int64_t>(sequence - (position + 1));
            if (diff == 0) {
                if (readPosition.compare_exchange_weak(position, position + 1,
                                                       std::memory_order_acq_rel,
                                                       std::memory_order_relaxed)) {
                    out = slot.value;
                    slot.sequence.store(position + numSlots, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false;  // empty, or the next entry is still being written
            } else {
                position = readPosition.load(std::memory_order_relaxed);
            }
        }
    }

    const uint32_t capacity;
    const uint64_t numSlots;
    std::unique_ptr<Slot[]> slots;
    alignas(64) std::atomic<uint64_t> writePosition{0};
    alignas(64) std::atomic<uint64_t> readPosition{0};
};

struct SimpleAsyncRunnableQueueMessage {
    void (*function)(void*, void*) = nullptr;  // may be null: the message does nothing
    void* argument1 = nullptr;
    void* argument2 = nullptr;
};

template <typename Queue, typename Checker>
class SimpleAsyncRunnableQueue {
public:
    using Function = void (*)(void*, void*);

    explicit SimpleAsyncRunnableQueue(uint32_t capacity = Queue::defaultCapacity) : queue(capacity) {}
    virtual ~SimpleAsyncRunnableQueue() = default;
    SimpleAsyncRunnableQueue(const SimpleAsyncRunnableQueue&) = delete;
    SimpleAsyncRunnableQueue& operator=(const SimpleAsyncRunnableQueue&) = delete;

    // Runs the function at once on the consuming thread; otherwise queues it (a full ring drops
    // its oldest message first).
    // Answers what the ring did (nothing stored, nothing dropped when run at once).
    typename Queue::PushResult post(Function function, void* argument1 = nullptr,
                                    void* argument2 = nullptr) noexcept {
        if (Checker::isCurrentThread()) {
            if (function) {
                try {
                    function(argument1, argument2);
                } catch (...) {
                    // Like a queued message: the failure goes no further.
                }
            }
            return {};
        }
        return queue.push(SimpleAsyncRunnableQueueMessage{function, argument1, argument2});
    }

    // Queues the function even on the consuming thread (it runs at the next drain).
    typename Queue::PushResult postLater(Function function, void* argument1 = nullptr,
                                         void* argument2 = nullptr) noexcept {
        return queue.push(SimpleAsyncRunnableQueueMessage{function, argument1, argument2});
    }

    // Runs every queued message, oldest first; exceptions are swallowed one by one.
    // Consuming thread only.
    void drain() noexcept {
        SimpleAsyncRunnableQueueMessage message;
        while (queue.pop(message)) {
            if (message.function) {
                try {
                    message.function(message.argument1, message.argument2);
                } catch (...) {
                }
            }
        }
    }

    bool empty() const noexcept { return queue.empty(); }
    size_t size() const noexcept { return queue.size(); }
    uint32_t getCapacity() const noexcept { return queue.getCapacity(); }

private:
    Queue queue;
};

using ToMainThreadQueue =
    SimpleAsyncRunnableQueue<LockFreeQueue<SimpleAsyncRunnableQueueMessage>, UiThreadRunnableChecker>;
using ToAudioThreadQueue =
    SimpleAsyncRunnableQueue<LockFreeQueue<SimpleAsyncRunnableQueueMessage>, VoidThreadRunnableChecker>;

// The plug-in's two rings are compiled once, in the framework (RunnableQueue.cpp), with its
// optimisation. Code including this header calls them instead of making copies of its own: an
// unoptimised copy (test code is built at -O0) could otherwise be the one the linker keeps for
// the whole program, and a ring's construction writes every one of its 10,240 slots.
extern template class LockFreeQueue<SimpleAsyncRunnableQueueMessage>;
extern template class SimpleAsyncRunnableQueue<LockFreeQueue<SimpleAsyncRunnableQueueMessage>,
                                               UiThreadRunnableChecker>;
extern template class SimpleAsyncRunnableQueue<LockFreeQueue<SimpleAsyncRunnableQueueMessage>,
                                               VoidThreadRunnableChecker>;

} // namespace Halvern

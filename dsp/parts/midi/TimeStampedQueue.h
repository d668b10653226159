#pragma once
// Vantor::Q6Z::QueueInterface and TimeStampedQueue<Event, Capacity>: a single-producer,
// single-consumer ring of time-stamped events (sample offsets within the consumer's current
// block) that hands each event, when the consumer asks, to the handler given at construction.
// At most Capacity - 1 events wait at once; a push into a full ring is dropped. A disabled queue
// reports empty, dispatches nothing and takes no push.
//
// Threading: push runs on the producer thread; hasEvents, nextTime, dispatch, shiftTimes and
// discardWaiting on the consumer (audio) thread; the two indices are the only shared state,
// each written by one side (release stores, acquire loads). dispatch copies the entry before it
// frees the slot, so the producer can never overwrite an event the handler is reading. reset
// writes both indices: call it only while neither side runs. setEnabled may come from any
// thread. Nothing allocates after construction; every operation is noexcept.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Vantor::Q6Z {

class QueueInterface {
public:
    // The time an empty or disabled queue reports: later than any event of a block.
    static constexpr int kNoEventTime = 16777216;

    virtual ~QueueInterface();
    virtual bool hasEvents() const noexcept = 0;
    virtual int nextTime() const noexcept = 0;
    virtual void dispatch() noexcept = 0;
    virtual void shiftTimes(int frames) noexcept = 0;
    virtual void reset() noexcept = 0;
    // Consumer side: drops every waiting event by moving the read index up to the write index.
    virtual void discardWaiting() noexcept = 0;
};

template <class Event, std::size_t Capacity = 128>
class TimeStampedQueue final : public QueueInterface {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    using Handler = void (*)(void* context, const Event& event) noexcept;

    // A null handler makes dispatch drop the event it takes, where an empty callable would throw
    // on the audio thread. Entries are written in place by push (no staging copy: the producer
    // fills the entry behind the write index, which the consumer does not read yet).
    TimeStampedQueue(Handler handler_, void* context_) noexcept : handler(handler_), context(context_) {}

    bool hasEvents() const noexcept override { return enabled.load(std::memory_order_acquire) && waiting() != 0; }

    int nextTime() const noexcept override {
        if (!hasEvents())
            return kNoEventTime;
        return entries[readIndex.load(std::memory_order_relaxed) & kMask].time;
    }

    void dispatch() noexcept override {
        if (!hasEvents())
            return;
        const uint64_t read = readIndex.load(std::memory_order_relaxed);
        const Event event = entries[read & kMask].event; // copied before the slot is freed
        readIndex.store(read + 1, std::memory_order_release);
        if (handler != nullptr)
            handler(context, event);
    }

    void shiftTimes(int frames) noexcept override {
        if (!enabled.load(std::memory_order_acquire))
            return;
        const uint64_t write = writeIndex.load(std::memory_order_acquire);
        for (uint64_t i = readIndex.load(std::memory_order_relaxed); i != write; ++i)
            entries[i & kMask].time -= frames;
    }

    void reset() noexcept override {
        readIndex.store(0, std::memory_order_release);
        writeIndex.store(0, std::memory_order_release);
    }

    void discardWaiting() noexcept override {
        readIndex.store(writeIndex.load(std::memory_order_acquire), std::memory_order_release);
    }

    // Producer side: answers false when the event was dropped (queue full or disabled).
    bool push(int time, const Event& event) noexcept {
        if (!enabled.load(std::memory_order_acquire))
            return false;
        const uint64_t write = writeIndex.load(std::memory_order_relaxed);
        if (write - readIndex.load(std::memory_order_acquire) >= Capacity - 1)
            return false;
        Entry& entry = entries[write & kMask];
        entry.time = time;
        entry.event = event;
        writeIndex.store(write + 1, std::memory_order_release);
        return true;
    }

    // Producer side: whether a push now would be taken (enabled and not full). Only the producer
    // fills the ring, so a true answer holds until its next push.
    bool hasRoom() const noexcept {
        return enabled.load(std::memory_order_acquire) &&
               writeIndex.load(std::memory_order_relaxed) - readIndex.load(std::memory_order_acquire) < Capacity - 1;
    }

    // Nothing in the library turns a queue off; owners and tests may.
    void setEnabled(bool on) noexcept { enabled.store(on, std::memory_order_release); }
    bool isEnabled() const noexcept { return enabled.load(std::memory_order_acquire); }
    static constexpr std::size_t capacity() noexcept { return Capacity; }

private:
    static constexpr uint64_t kMask = Capacity - 1;

    struct Entry {
        int32_t time = 0;
        Event event{};
    };

    uint64_t waiting() const noexcept {
        return writeIndex.load(std::memory_order_acquire) - readIndex.load(std::memory_order_relaxed);
    }

    std::atomic<uint64_t> writeIndex{0};
    Entry entries[Capacity];
    std::atomic<uint64_t> readIndex{0};
    Handler handler;
    void* context;
    std::atomic<bool> enabled{true};
};

} // namespace Vantor::Q6Z

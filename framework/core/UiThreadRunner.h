#pragma once
// Heap runnables run on the main thread.
//
// `UiThreadRunner` owns an `AsyncRunnableQueue`: a ring of 10,240 `Runnable` pointers that any
// thread may post to (writers take the ring's mutex, the single reader does not) and that a
// call of the plug-in's `MainTimer` drains at every firing: each runnable is taken, run and
// deleted, oldest first; an exception from `run` is swallowed (the runnable is still deleted).
//
// Posting (`post`, `postEvent`, `postLambda`) with `forced` false from the main thread runs the
// work at once. Otherwise the runnable is queued; while the ring is full a poster on another
// thread waits (yielding) for the main thread to make room, and a poster on the main thread
// drains the ring itself first, since nobody else would. A poster that holds a processing mutex
// (see ProcessingLock.h) never waits: the main thread may itself be waiting for that mutex, and
// both would wait forever. Its runnable is deleted without running, counted
// (`getNumDroppedPosts`) and the first such drop of the process is written to stderr.
//
// `postEvent` carries the raise of an `Event` to the main thread (for example the tempo event
// from the audio thread); nothing is posted while the event is disabled or has no subscribers.
//
// Threading: post from any thread (allocates the runnable; may wait while the ring is full,
// unless the poster holds a processing mutex);
// drain, start and stop on the main thread. The owner must keep the events that queued
// `PicoeventRunnableAdaptor`s point at alive until the runner is drained or destroyed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

#include "framework/core/Event.h"
#include "framework/core/MainThread.h"
#include "framework/core/MainTimer.h"
#include "framework/core/ProcessingLock.h"

namespace Halvern {

class Runnable {
public:
    virtual ~Runnable() = default;
    virtual void run() = 0;
};

// Raises an event with a stored copy of its arguments.
template <typename... Args>
class PicoeventRunnableAdaptor : public Runnable {
public:
    template <typename... A>
    explicit PicoeventRunnableAdaptor(Event<Args...>& event, A&&... args)
        : event(&event), arguments(std::forward<A>(args)...) {}
    void run() override {
        std::apply([this](auto&... a) { event->raise(a...); }, arguments);
    }

private:
    Event<Args...>* event;
    std::tuple<std::decay_t<Args>...> arguments;
};

// Runs a posted lambda. An empty callable throws std::bad_function_call when run (the drain
// swallows it, like any failing runnable).
class LambdaToDelegate : public Runnable {
public:
    explicit LambdaToDelegate(std::function<void()> function) : function(std::move(function)) {}
    void run() override { function(); }

private:
    std::function<void()> function;
};

// A ring whose writers serialise on a mutex and whose single reader takes no lock. Holds at
// most capacity - 1 entries.
template <typename T>
class MultipleWritersQueue {
public:
    static constexpr uint32_t defaultCapacity = 10240;

    explicit MultipleWritersQueue(uint32_t capacity = defaultCapacity)
        : capacity(capacity < 2 ? 2 : capacity), slots(new T[this->capacity]()) {}
    MultipleWritersQueue(const MultipleWritersQueue&) = delete;
    MultipleWritersQueue& operator=(const MultipleWritersQueue&) = delete;

    // False when the ring is full.
    bool tryPush(const T& value) {
        std::lock_guard<std::mutex> lock(mutex);
        const uint32_t w = writeIndex.load(std::memory_order_relaxed);
        const uint32_t next = (w + 1) % capacity;
        if (next == readIndex.load(std::memory_order_acquire))
            return false;
        slots[w] = value;
        writeIndex.store(next, std::memory_order_release);
        return true;
    }

    // Reader only.
    bool pop(T& out) noexcept {
        const uint32_t r = readIndex.load(std::memory_order_relaxed);
        if (r == writeIndex.load(std::memory_order_acquire))
            return false;
        out = slots[r];
        readIndex.store((r + 1) % capacity, std::memory_order_release);
        return true;
    }

    bool empty() const noexcept {
        return readIndex.load(std::memory_order_acquire) == writeIndex.load(std::memory_order_acquire);
    }

    uint32_t getCapacity() const noexcept { return capacity; }

private:
    const uint32_t capacity;
    std::mutex mutex;
    std::atomic<uint32_t> writeIndex{0};
    std::unique_ptr<T[]> slots;
    std::atomic<uint32_t> readIndex{0};
};

// Writes the first dropped post of the process to stderr (later ones are only counted).
void reportDroppedPostOnce() noexcept;

// Deletes a runnable right after it has run.
struct InstantDelete {
    static void dispose(Runnable* runnable) noexcept { delete runnable; }
};

template <typename Queue, typename DeletePolicy, typename Checker>
class AsyncRunnableQueue {
public:
    AsyncRunnableQueue() = default;
    // Runnables still queued are deleted without being run.
    ~AsyncRunnableQueue() {
        Runnable* runnable = nullptr;
        while (queue.pop(runnable))
            DeletePolicy::dispose(runnable);
    }
    AsyncRunnableQueue(const AsyncRunnableQueue&) = delete;
    AsyncRunnableQueue& operator=(const AsyncRunnableQueue&) = delete;

    // Runs the runnable at once (not forced, on the consuming thread) or queues it.
    void post(std::unique_ptr<Runnable> runnable, bool forced) {
        if (!runnable)
            return;
        if (!forced && Checker::isCurrentThread()) {
            runOne(runnable.release());
            return;
        }
        Runnable* raw = runnable.release();
        while (!queue.tryPush(raw)) {
            if (Checker::isCurrentThread()) {
                drain();  // the consuming thread itself is posting: nobody else makes room
            } else if (ProcessingLock::isHeldByCurrentThread()) {
                // The consuming thread may be waiting for the mutex this thread holds.
                DeletePolicy::dispose(raw);
                droppedPosts.fetch_add(1, std::memory_order_relaxed);
                reportDroppedPostOnce();
                return;
            } else {
                std::this_thread::yield();
            }
        }
    }

    // Raises the event with the arguments on the consuming thread; nothing when the event is
    // disabled. An event nobody listens to is not queued either: its raise would call nobody,
    // and the audio thread (the tempo event at every block) is spared a heap runnable.
    template <typename... Args, typename... A>
    void postEvent(Event<Args...>& event, bool forced, A&&... args) {
        if (!event.isEnabled() || !event.hasSubscribers())
            return;
        if (!forced && Checker::isCurrentThread()) {
            event.raise(std::forward<A>(args)...);
            return;
        }
        post(std::make_unique<PicoeventRunnableAdaptor<Args...>>(event, std::forward<A>(args)...),
             forced);
    }

    void postLambda(std::function<void()> function, bool forced) {
        post(std::make_unique<LambdaToDelegate>(std::move(function)), forced);
    }

    // Runs and deletes every queued runnable, oldest first. Consuming thread only.
    void drain() {
        Runnable* runnable = nullptr;
        while (queue.pop(runnable))
            runOne(runnable);
    }

    bool empty() const noexcept { return queue.empty(); }
    uint32_t getCapacity() const noexcept { return queue.getCapacity(); }
    // Posts deleted without running because the ring was full and the poster held a
    // processing mutex.
    uint64_t getNumDroppedPosts() const noexcept { return droppedPosts.load(std::memory_order_relaxed); }

private:
    static void runOne(Runnable* runnable) noexcept {
        try {
            runnable->run();
        } catch (...) {
        }
        DeletePolicy::dispose(runnable);
    }

    Queue queue;
    std::atomic<uint64_t> droppedPosts{0};
};

class UiThreadRunner {
public:
    using Queue = AsyncRunnableQueue<MultipleWritersQueue<Runnable*>, InstantDelete, UiThreadRunnableChecker>;

    // Starts draining at every firing of `mainTimer` (none: only explicit drains).
    explicit UiThreadRunner(MainTimer* mainTimer);
    ~UiThreadRunner();
    UiThreadRunner(const UiThreadRunner&) = delete;
    UiThreadRunner& operator=(const UiThreadRunner&) = delete;

    // (Re)schedules the every-firing drain call; the previous call ends.
    void start();
    // Ends the drain call.
    void stop();
    // Stops the drain call, runs every queued runnable now, then starts the call again.
    void runAllNow();

    void post(std::unique_ptr<Runnable> runnable, bool forced) { queue.post(std::move(runnable), forced); }
    template <typename... Args, typename... A>
    void postEvent(Event<Args...>& event, bool forced, A&&... args) {
        queue.postEvent(event, forced, std::forward<A>(args)...);
    }
    void postLambda(std::function<void()> function, bool forced) {
        queue.postLambda(std::move(function), forced);
    }

    Queue& getQueue() noexcept { return queue; }
    MainTimer* getMainTimer() const noexcept { return mainTimer; }
    bool isDraining() const noexcept { return drainCall.isActive(); }

private:
    MainTimer* mainTimer;
    MainTimer::CallID drainCall;
    Queue queue;
};

} // namespace Halvern

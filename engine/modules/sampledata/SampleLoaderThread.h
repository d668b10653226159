#pragma once
// The background thread that decodes samples which sampler engines need in memory, so that
// module creation, preset and multisample loading do not wait for the decoder.
//
// Requests go through a fixed ring of `QueueData` entries: load (decode this shared data),
// cancel (forget the pending loads of an engine) and quit. The worker drains the ring into its
// pending list and decodes from the back of that list (last in, first out: the preset being
// loaded now is served first). Results need no hand-over: the worker decodes straight into the
// `InMemorySampleData` the requester already holds and then sets its `loaded` flag. Data whose
// requester has let it go (the worker holds the only reference) or that is already loaded is
// skipped.
//
// The ring holds at most N - 1 requests; a producer that finds it full sleeps 1 ms at a time
// until the worker has made room (nothing is dropped). A configured size below 2 could hold no request at all
// (and 0 would leave the index arithmetic undefined), so it is raised to 2.
//
// Threading:
// - Producers (`enqueueLoad`, `cancelRequests`, `stop`) normally post from the main thread;
//   posts are serialised by a producer mutex, so several producer threads are safe too.
//   Posting never allocates; it waits only when the ring is full.
// - The worker thread alone drains the ring and owns `pending`; decoding runs without any lock.
// - After quit was posted the loader accepts nothing more (posts return at once), so a post
//   can never wait on a ring that no worker drains any more.
// - The process-wide instance is created on first use (`getInstance`) and deleted by the
//   global cleanup list; its destructor posts quit and joins the worker.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/modules/sampledata/InMemorySampleData.h"

namespace Dvk::Sampler {
class Engine;
}

namespace Dvk {

class FileSystem;

// An auto-resetting (or manual) wake-up signal for a worker thread. The mutex guards only the
// flag; signalling before the wait is never lost.
class WakeEvent {
public:
    explicit WakeEvent(bool autoReset = true) : autoReset(autoReset) {}

    // Sets the flag and wakes one waiter.
    void signal();
    // Waits until the flag is set; clears it when auto-resetting.
    void wait();
    // Reads the flag under the mutex without clearing it.
    bool isSignalled();

private:
    bool signalled = false;
    std::mutex mutex;
    std::condition_variable condition;
    bool autoReset;
};

class SampleLoaderThread : public InMemorySampleDataRegistry::BackgroundLoader {
public:
    enum Command : int32_t { Load = 0, Cancel = 1, Quit = 2 };

    // One ring entry.
    struct QueueData {
        InMemorySampleData::Ptr data;        // load only
        int32_t command = Load;
        Sampler::Engine* engine = nullptr;   // load: requester; cancel: whose requests go
        FileSystem* fileSystem = nullptr;    // passed to the decoder; may be null
        bool planar = false;                 // layout wanted after decoding
    };

    // The smallest ring that can hold a request.
    static constexpr uint32_t kMinimumQueueSize = 2;
    // The project's default for "backgroundSampleLoaderQueueSize".
    static constexpr uint32_t kDefaultQueueSize = 1024;

    // What the worker does with a load request; by default `InMemorySampleData::load`.
    using DecodeFunction = std::function<void(InMemorySampleData& data, FileSystem* fileSystem, bool planar)>;

    SampleLoaderThread();
    explicit SampleLoaderThread(DecodeFunction decode);
    // Posts quit, joins the worker, then releases what the ring and the pending list hold.
    ~SampleLoaderThread() override;
    SampleLoaderThread(const SampleLoaderThread&) = delete;
    SampleLoaderThread& operator=(const SampleLoaderThread&) = delete;

    // The process-wide loader, created on first use and registered for cleanup.
    static SampleLoaderThread& getInstance();
    // What the project does when "loadSamplesInBackground" is on: creates the metadata and
    // in-memory registries and the loader, starts the loader and installs it as the in-memory
    // registry's background loader.
    static SampleLoaderThread& startShared(uint32_t queueSize);

    // Creates the ring (N entries, at least kMinimumQueueSize) unless it exists, then starts the
    // worker unless it runs. A second call changes nothing. When the thread cannot be created a
    // std::system_error with the message "thread constructor failed" is thrown and the ring is
    // dropped again, so that later posts return at once instead of waiting for a worker.
    void start(uint32_t queueSize);

    // Posts a load request and wakes the worker; without a ring (never started) nothing happens.
    void enqueueLoad(const InMemorySampleData::Ptr& data, FileSystem* fileSystem, bool planar,
                     Sampler::Engine* engine) override;
    // Posts a cancel request for the engine's pending loads.
    void cancelRequests(Sampler::Engine* engine);
    // Posts quit (once); the worker returns after its current decode without decoding the rest.
    void stop();

    bool isStarted() const { return worker.joinable(); }
    // The ring's size (0 before start).
    uint32_t getQueueSize() const { return queueSize; }

    // Test hook: called on the producer's thread each time a post finds the ring full, before
    // its 1 ms sleep. Set it before posting.
    void setFullQueueHook(std::function<void()> hook) { fullQueueHook = std::move(hook); }

private:
    void post(QueueData&& entry);
    // The worker's body.
    void run();
    // Moves the ring's entries into `pending` (loads), applies cancels; true when quit was seen.
    bool drain();

    // Worker-owned: requests taken from the ring and not yet processed (processed from the back).
    std::vector<QueueData> pending;
    // The ring; its entries are written by the producer at writeIndex and read by the worker at
    // readIndex. Full when (write + 1) mod N == read.
    std::unique_ptr<QueueData[]> queue;
    uint32_t queueSize = 0;
    std::atomic<uint64_t> writeIndex{0};
    std::atomic<uint64_t> readIndex{0};
    WakeEvent wake;
    std::thread worker;

    DecodeFunction decode;
    std::function<void()> fullQueueHook;

    std::mutex producerMutex;          // serialises producers
    std::atomic<bool> workerFinished{false};
    bool quitPosted = false;           // under producerMutex
    bool installedAsBackgroundLoader = false;
};

} // namespace Dvk

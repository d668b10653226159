/*
 * Hands decode requests from producer threads to one worker through a ring, then through a list
 * that only the running worker touches. A post fills its slot, advances the write index and raises
 * the wake flag; the worker wakes, drains the ring into the list and decodes from its back,
 * draining again between decodes so that new loads, cancels and quit take effect early. `start`
 * has to come before the first post, since a post without a ring is dropped. Quit is the last
 * entry the ring takes, and the destructor joins the worker before it frees the ring and the list.
 */
#include "engine/modules/sampledata/SampleLoaderThread.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "engine/modules/sampledata/SampleMetaDataRegistry.h"
#include "framework/core/Cleanup.h"

namespace Dvk {

// --- wake event ---

void WakeEvent::signal() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        signalled = true;
    }
    condition.notify_one();
}

void WakeEvent::wait() {
    std::unique_lock<std::mutex> lock(mutex);
    // Several signals before one wait merge into a single wake-up, so the woken thread has to take
    // everything posted, not one entry. The predicate also absorbs spurious wake-ups.
    condition.wait(lock, [this] { return signalled; });
    if (autoReset)
        signalled = false;
}

bool WakeEvent::isSignalled() {
    std::lock_guard<std::mutex> lock(mutex);
    return signalled;
}

// --- loader ---

SampleLoaderThread::SampleLoaderThread()
    : SampleLoaderThread([](InMemorySampleData& data, FileSystem* fileSystem, bool planar) {
          data.load(fileSystem, planar);
      }) {}

SampleLoaderThread::SampleLoaderThread(DecodeFunction decodeFunction) : decode(std::move(decodeFunction)) {}

SampleLoaderThread::~SampleLoaderThread() {
    // The registry lets go of this loader first, so that it keeps no pointer to a destroyed
    // object.
    if (installedAsBackgroundLoader)
        InMemorySampleDataRegistry::setBackgroundLoader(nullptr);
    stop();
    if (worker.joinable())
        worker.join();
    queue.reset(); // releases the references the remaining entries hold
    pending.clear();
}

SampleLoaderThread& SampleLoaderThread::getInstance() {
    return *Halvern::singleton<SampleLoaderThread>();
}

SampleLoaderThread& SampleLoaderThread::startShared(uint32_t size) {
    SampleMetaDataRegistry::getInstance();
    InMemorySampleDataRegistry::getInstance();
    SampleLoaderThread& loader = getInstance();
    loader.start(size);
    InMemorySampleDataRegistry::setBackgroundLoader(&loader);
    loader.installedAsBackgroundLoader = true;
    return loader;
}

void SampleLoaderThread::start(uint32_t size) {
    std::lock_guard<std::mutex> lock(producerMutex);
    if (!queue) {
        queueSize = size < kMinimumQueueSize ? kMinimumQueueSize : size;
        queue.reset(new QueueData[queueSize]);
        writeIndex.store(0);
        readIndex.store(0);
        pending.reserve(queueSize);
    }
    if (worker.joinable() || quitPosted)
        return;
    try {
        worker = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        queue.reset();
        queueSize = 0;
        throw std::system_error(error.code(), "thread constructor failed");
    }
}

void SampleLoaderThread::enqueueLoad(const InMemorySampleData::Ptr& data, FileSystem* fileSystem, bool planar,
                                     Sampler::Engine* engine) {
    QueueData entry;
    entry.data = data;
    entry.command = Load;
    entry.engine = engine;
    entry.fileSystem = fileSystem;
    entry.planar = planar;
    post(std::move(entry));
}

void SampleLoaderThread::cancelRequests(Sampler::Engine* engine) {
    QueueData entry;
    entry.command = Cancel;
    entry.engine = engine;
    post(std::move(entry));
}

void SampleLoaderThread::stop() {
    QueueData entry;
    entry.command = Quit;
    post(std::move(entry));
}

void SampleLoaderThread::post(QueueData&& entry) {
    // Held through the wait for room as well, so other producers wait behind this one and only one
    // thread at a time moves the write index.
    std::lock_guard<std::mutex> producer(producerMutex);
    if (!queue || quitPosted)
        return;
    if (entry.command == Quit)
        quitPosted = true;
    uint64_t w = 0;
    uint64_t next = 0;
    for (;;) {
        w = writeIndex.load(std::memory_order_acquire);
        // One slot stays empty, so that equal indexes can only mean an empty ring: with 4 slots,
        // write 2 and read 3, `next` is 3 and the ring is full with 3 entries.
        next = (w + 1) % queueSize;
        if (next != readIndex.load(std::memory_order_acquire))
            break;
        // Full: sleep 1 ms and look again, until the worker has taken at least one entry.
        if (fullQueueHook)
            fullQueueHook();
        if (workerFinished.load(std::memory_order_acquire))
            return; // no worker will ever take it
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    queue[w] = std::move(entry); // the slot's old reference was cleared when it was drained
    // The index moves only after the slot is filled; the worker's acquire load of it then sees the
    // complete entry.
    writeIndex.exchange(next, std::memory_order_acq_rel);
    wake.signal();
}

bool SampleLoaderThread::drain() {
    bool quit = false;
    uint64_t r = readIndex.load(std::memory_order_acquire);
    // Read once: an entry posted during the loop raises the wake flag after its index, so a later
    // drain finds it.
    const uint64_t w = writeIndex.load(std::memory_order_acquire);
    while (r != w) {
        QueueData& entry = queue[r];
        switch (entry.command) {
        case Load:
            pending.push_back(std::move(entry));
            entry.data.reset();
            break;
        case Cancel:
            // Removal moves the last element into the gap, so the order of the rest can change:
            // with [A, B, A] and engine A cancelled, the list becomes [A, B], then [B]. A decode
            // already running is not in the list and goes on.
            for (size_t i = 0; i < pending.size();) {
                if (pending[i].engine == entry.engine) {
                    if (i + 1 != pending.size())
                        pending[i] = std::move(pending.back());
                    pending.pop_back(); // position i is examined again
                } else {
                    ++i;
                }
            }
            break;
        case Quit:
            quit = true;
            break;
        default:
            break;
        }
        r = (r + 1) % queueSize;
        // Slots are released one by one, each after its entry was moved out or applied, so a
        // waiting producer can go on before the drain ends.
        readIndex.exchange(r, std::memory_order_acq_rel);
    }
    return quit;
}

void SampleLoaderThread::run() {
    bool quit = false;
    while (!quit) {
        wake.wait();
        if (!queue)
            continue;
        quit = drain();
        while (!quit && !pending.empty()) {
            QueueData entry = std::move(pending.back());
            pending.pop_back();
            // The only owner left is this entry: the requester let the data go.
            if (entry.data && entry.data.use_count() > 1 && !entry.data->isLoaded()) {
                try {
                    decode(*entry.data, entry.fileSystem, entry.planar);
                } catch (...) {
                    // A failed decode leaves the data not loaded; the worker goes on.
                }
            }
            entry.data.reset();
            if (wake.isSignalled())
                quit = drain(); // the flag stays set: the next wait returns at once
        }
    }
    pending.clear(); // loads still pending are dropped
    workerFinished.store(true, std::memory_order_release);
}

} // namespace Dvk

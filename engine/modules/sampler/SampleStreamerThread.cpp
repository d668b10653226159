#include "engine/modules/sampler/SampleStreamerThread.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>

#include "engine/modules/sampler/SampleStreamer.h"
#include "framework/core/Cleanup.h"
#include "framework/core/Realtime.h"

namespace Dvk::Sampler {

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

// Sleeps while the word still holds `seen` (a wake-up in between returns at once).
void futexWait(std::atomic<uint32_t>& word, uint32_t seen) noexcept {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void futexWakeAll(std::atomic<uint32_t>& word) noexcept {
    // The audio thread's one call into the kernel: a futex wake never blocks and allocates
    // nothing (it only makes the sleeping streaming thread runnable), so the real-time check
    // lets this system call through.
    const Halvern::RealtimeCheckPause wakeOnly;
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace

SampleStreamerThread::SampleStreamerThread() {
    readScratch.reserve(SampleStreamer::kReadChunkFrames * 2);
    worker = std::thread([this] { run(); });
}

SampleStreamerThread::~SampleStreamerThread() {
    StreamerCommand quitCommand;
    quitCommand.kind = StreamerCommand::Quit;
    // A full queue drains as soon as the thread is woken.
    while (!push(quitCommand)) {
        wake();
        std::this_thread::yield();
    }
    wakeCounter.fetch_add(1, std::memory_order_release);
    futexWakeAll(wakeCounter);
    if (worker.joinable())
        worker.join();
}

SampleStreamerThread& SampleStreamerThread::getInstance() {
    return *Halvern::singleton<SampleStreamerThread>();
}

SampleStreamerThread* SampleStreamerThread::existingInstance() noexcept {
    return Halvern::existingSingleton<SampleStreamerThread>();
}

bool SampleStreamerThread::push(const StreamerCommand& command) noexcept {
    if (!queue.tryPush(command))
        return false;
    pending.store(true, std::memory_order_release);
    return true;
}

void SampleStreamerThread::wake() noexcept {
    if (!pending.exchange(false, std::memory_order_acq_rel))
        return;
    wakeCounter.fetch_add(1, std::memory_order_release);
    futexWakeAll(wakeCounter);
}

void SampleStreamerThread::waitUntilIdle() {
    const uint64_t target = queue.pushedCount();
    for (;;) {
        // Woken again on every round: a producer may publish its claimed slot after a wake.
        pending.store(true, std::memory_order_release);
        wake();
        std::unique_lock<std::mutex> lock(progressMutex);
        if (progress.wait_for(lock, std::chrono::milliseconds(5),
                              [&] { return executed.load(std::memory_order_acquire) >= target; }))
            return;
    }
}

bool SampleStreamerThread::waitForProgress(uint64_t seen, std::chrono::milliseconds limit) {
    pending.store(true, std::memory_order_release);
    wake();
    std::unique_lock<std::mutex> lock(progressMutex);
    return progress.wait_for(lock, limit, [&] { return executed.load(std::memory_order_acquire) > seen; });
}

void SampleStreamerThread::run() {
    uint32_t seen = 0;
    while (!quit) {
        while (wakeCounter.load(std::memory_order_acquire) == seen)
            futexWait(wakeCounter, seen);
        seen = wakeCounter.load(std::memory_order_acquire);
        StreamerCommand command;
        while (queue.tryPop(command)) {
            carryOut(command);
            {
                std::lock_guard<std::mutex> lock(progressMutex);
                executed.fetch_add(1, std::memory_order_acq_rel);
            }
            progress.notify_all();
        }
    }
}

void SampleStreamerThread::carryOut(const StreamerCommand& command) {
    if (command.kind == StreamerCommand::Quit) {
        quit = true;
        return;
    }
    if (command.streamer != nullptr)
        command.streamer->carryOut(command, readScratch);
}

} // namespace Dvk::Sampler

#pragma once
// Dvk::Sampler::SampleStreamerThread: the one process-wide thread that opens, positions and reads the
// sample files of every streaming region voice (SampleStreamer.h) of every engine instance.
//
// Producers push commands (StreamerCommandQueue.h) without locks: the audio threads while
// they render, the main thread when it tears voices down. `wake` runs the thread through what
// was pushed; the instrument calls it at the end of every block it processes, so commands of a
// block are carried out after that block. A command is tagged with its streamer's note (the
// generation); the streamer refuses commands of an earlier note, so an old note's fill never
// reaches the next note's ring.
//
// The thread is a singleton created on first use (`getInstance`, not on the audio thread) and
// deleted by the global cleanup list; its destructor pushes `Quit`, wakes and joins the worker.
// A thread that cannot be created throws std::system_error out of `getInstance`.
//
// Threading:
// - `push`, `wake`: any thread, lock-free and allocation-free (an atomic counter and a futex
//   wake-up).
// - `waitForProgress`: an audio thread of an offline render (nobody listens in real time), or
//   any other thread that is not real-time.
// - `waitUntilIdle`: not the audio thread; waits until everything pushed before the call was
//   carried out (the streamers' destructors use it before their memory goes).
// - `run` and everything it calls: the streaming thread only.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/modules/sampler/StreamerCommandQueue.h"

namespace Dvk::Sampler {

class SampleStreamerThread {
public:
    static constexpr size_t kCapacity = 1024;

    SampleStreamerThread();
    ~SampleStreamerThread();
    SampleStreamerThread(const SampleStreamerThread&) = delete;
    SampleStreamerThread& operator=(const SampleStreamerThread&) = delete;

    // The singleton, created (and registered for cleanup) when it does not exist.
    static SampleStreamerThread& getInstance();
    // The singleton when it exists; never creates it (real-time safe).
    static SampleStreamerThread* existingInstance() noexcept;

    // Queues a command; false when the queue is full (nothing stored).
    bool push(const StreamerCommand& command) noexcept;
    // Lets the thread carry out what was pushed since the last wake.
    void wake() noexcept;
    // Wakes the thread and waits until every command pushed before this call was carried out.
    void waitUntilIdle();

    // Wakes the thread and waits until it carried out a command after the `seen` count of
    // getExecutedCount, or until `limit` passed; true when it did. Not for a real-time audio
    // thread: an offline render waits here for the frames of its block.
    bool waitForProgress(uint64_t seen, std::chrono::milliseconds limit);

    // Commands carried out so far (also the offline render's progress mark, and tests).
    uint64_t getExecutedCount() const noexcept { return executed.load(std::memory_order_acquire); }
    // The streaming thread's id (tests record which thread opened and read files).
    std::thread::id getThreadId() const noexcept { return worker.get_id(); }

    // The thread's read buffer: interleaved frames before they are copied into a ring.
    std::vector<float>& scratch() noexcept { return readScratch; }

private:
    void run();
    void carryOut(const StreamerCommand& command);

    StreamerCommandRing<kCapacity> queue;
    std::atomic<bool> pending{false};
    std::atomic<uint32_t> wakeCounter{0};
    std::atomic<uint64_t> executed{0};
    std::mutex progressMutex;
    std::condition_variable progress;
    std::vector<float> readScratch;
    bool quit = false;
    std::thread worker;
};

} // namespace Dvk::Sampler

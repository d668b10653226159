#pragma once
// Halvern::ProcessingLock: the scoped lock every plug-in object takes on its processing mutex
// (the audio thread for a whole block; setSampleRate, setBlockSize, setOversampling and
// setEngine from any thread). Besides locking, it marks the calling thread as holding a
// processing mutex for as long as it lives, so code that could otherwise wait for the main
// thread can tell that waiting might deadlock: the main thread itself may be waiting for that
// mutex (the main-thread runner's post, see UiThreadRunner.h).
//
// The processing mutex is the one lock allowed on the audio path (see the Threading note of
// VstPlugin.h): its other holders are rare, short configuration changes off the audio thread, so
// it is uncontended while a host plays. Taking and releasing it are the only calls for which the
// real-time check (Realtime.h) is paused; everything between stays checked.
//
// Threading: any thread. The mark is a per-thread counter in static thread-local storage
// (initial-exec model, so reading or changing it never allocates, even inside a plug-in that
// a host loaded at run time); nested locks of several plug-in objects count up.

#include <mutex>

namespace Halvern {

class ProcessingLock {
public:
    explicit ProcessingLock(std::mutex& mutex) noexcept;
    ~ProcessingLock();
    ProcessingLock(const ProcessingLock&) = delete;
    ProcessingLock& operator=(const ProcessingLock&) = delete;

    // True while the calling thread holds at least one processing mutex.
    static bool isHeldByCurrentThread() noexcept;

private:
    std::mutex& mutex;
};

} // namespace Halvern

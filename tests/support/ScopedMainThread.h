#pragma once
// Makes the calling thread the framework's main thread for the object's lifetime and restores
// the previous main thread afterwards.
#include <thread>

#include "framework/core/MainThread.h"

namespace zorv::test {

class ScopedMainThread {
public:
    ScopedMainThread() : previous(Halvern::getMainThreadId()) { Halvern::setCurrentThreadAsMainThread(); }
    ~ScopedMainThread() { Halvern::setMainThreadId(previous); }
    ScopedMainThread(const ScopedMainThread&) = delete;
    ScopedMainThread& operator=(const ScopedMainThread&) = delete;

private:
    std::thread::id previous;
};

} // namespace zorv::test

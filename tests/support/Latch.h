#pragma once
// A one-shot gate for tests that hand over between threads: wait() blocks until open() has been
// called (once open, it stays open). Lets a test order two threads without sleeping.
//
// Threading: open() and wait() from any threads.

#include <condition_variable>
#include <mutex>

namespace zorv::test {

class Latch {
public:
    void open() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            opened = true;
        }
        condition.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return opened; });
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool opened = false;
};

} // namespace zorv::test

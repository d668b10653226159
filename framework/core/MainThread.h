#pragma once
// The process-wide main-thread identity.
//
// The main thread is the thread that constructed the most recent plug-in object: every plug-in
// constructor records its constructing thread here (each new instance overwrites the previous
// value). Every "am I on the main thread?" test in the framework compares against this one id.
// Until a plug-in object records a thread, no thread counts as the main thread.
//
// Threading: readable and writable from any thread (one atomic value).

#include <thread>

namespace Halvern {

// Records `id` as the main thread (the plug-in constructor passes std::this_thread::get_id()).
void setMainThreadId(std::thread::id id) noexcept;
// Records the calling thread as the main thread.
void setCurrentThreadAsMainThread() noexcept;
// The recorded main thread; a default id when none was recorded.
std::thread::id getMainThreadId() noexcept;
// True when the calling thread is the recorded main thread.
bool isMainThread() noexcept;

// Thread checkers of the runnable queues: "is the caller on the queue's consuming thread?"
// The queue towards the main thread uses the first; the queue towards the audio thread the
// second, which never runs a message at once.
struct UiThreadRunnableChecker {
    static bool isCurrentThread() noexcept { return isMainThread(); }
};

struct VoidThreadRunnableChecker {
    static bool isCurrentThread() noexcept { return false; }
};

} // namespace Halvern

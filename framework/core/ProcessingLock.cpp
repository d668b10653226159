#include "framework/core/ProcessingLock.h"

#include "framework/core/Realtime.h"

namespace Halvern {

namespace {

__attribute__((tls_model("initial-exec"))) thread_local int processingLockDepth = 0;

} // namespace

ProcessingLock::ProcessingLock(std::mutex& processingMutex) noexcept : mutex(processingMutex) {
    {
        RealtimeCheckPause allowed; // the processing mutex: the allowed lock of the audio path
        mutex.lock();
    }
    ++processingLockDepth;
}

ProcessingLock::~ProcessingLock() {
    --processingLockDepth;
    RealtimeCheckPause allowed;
    mutex.unlock();
}

bool ProcessingLock::isHeldByCurrentThread() noexcept {
    return processingLockDepth > 0;
}

} // namespace Halvern
